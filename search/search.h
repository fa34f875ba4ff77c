// A search over one or more index files: the query is tokenized once, then
// each index file in turn has its header read, its tables read, the query
// prepared and evaluated against it, and its hits collected by rank. The
// answer is data (SearchResults); the line protocol is one way of printing
// it. The -m limit is shared by all index files of one search, and so is the
// deadline.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "search/deadline.h"
#include "search/search_results.h"

namespace kwest {

class IndexReader;
struct IndexText;
class MetaNames;
class Output;
class StopWordTable;
struct Settings;

// What a search reads and writes: the settings (-m, -p, -d, verbosity, word
// limits; the -p names are folded in place), the stop words and meta names
// that every index file read adds to, the output of the answer, the console
// for the unknown-meta-name message, and the time by which it must end.
struct SearchContext {
  Settings& settings;
  StopWordTable& stop_words;
  MetaNames& meta_names;
  Output& out;
  Output& console;
  Deadline deadline{};
  // A search of a set of indexes that serve one site (the gateway): a
  // requested property that one index lacks reads as empty for its hits, and
  // the search ends with kUnknownProperty only when no index of the set has
  // it. Otherwise (kwestix -w) the first index that lacks a name not met
  // before ends the search.
  bool properties_of_the_set = false;
  // Double quotes in the query make phrases (kwest-web, kwestix -P): a
  // phrase finds its words in a row in the stored text that phrase_text
  // gives for the index file searched, and is its words joined by "and"
  // where that gives none (or there is no phrase_text). Otherwise a double
  // quote is a byte of a word, as the query language has it.
  bool phrases = false;
  std::function<std::shared_ptr<const IndexText>(const std::string& index_file)> phrase_text{};
};

// An index file that the caller has opened; reader is null when it could not
// be opened. One reader serves one search at a time.
struct OpenIndexFile {
  std::string index_file;
  IndexReader* reader = nullptr;
};

// Searches the index files in order, opening each for this search.
SearchResults collect_search_results(SearchContext& ctx, const std::string& query,
                                     const std::vector<std::string>& index_files, int structure_mask);
// Searches index files that stay open across many searches.
SearchResults collect_search_results(SearchContext& ctx, const std::string& query,
                                     const std::vector<OpenIndexFile>& index_files, int structure_mask);

// Collects the results and prints them to ctx.out as the line protocol. An
// unknown property name then ends the run (RunEnd) as a fatal error.
SearchEnd search_index_files(SearchContext& ctx, const std::string& query, const std::vector<std::string>& index_files,
                             int structure_mask);

}  // namespace kwest
