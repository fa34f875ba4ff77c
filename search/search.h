// A search over one or more index files: the query is tokenized once, then
// each index file in turn has its header read, its tables read, the query
// prepared and evaluated against it, and its hits collected by rank. The
// answer is data (SearchResults); the line protocol is one way of printing
// it. The -m limit is shared by all index files of one search.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kwest {

class IndexReader;
class MetaNames;
class Output;
class StopWordTable;
struct Settings;

// What a search reads and writes: the settings (-m, -p, -d, verbosity, word
// limits; the -p names are folded in place), the stop words and meta names
// that every index file read adds to, the output of the answer and the
// console for the unknown-meta-name message.
struct SearchContext {
  Settings& settings;
  StopWordTable& stop_words;
  MetaNames& meta_names;
  Output& out;
  Output& console;
};

// kError: the search ended with one of its error lines (no words, an index
// file missing or of unknown format, all words too common, all index files
// empty, an unknown meta name or property name); "err: no results" is an
// answer.
enum class SearchEnd { kAnswered, kError };

// "# diag" lines (without LF) of the locations that lookups found.
using DiagLines = std::vector<std::string>;

struct SearchHit {
  int32_t rank = 0;   // the combined rank, before scaling
  int score = 0;      // scaled 1..1000 per index file, as printed
  std::string path;   // of the file line
  std::string title;  // between the file line's double quotes
  int64_t size = 0;   // the number after the title, 0 when there is none
  // The requested -p names (folded), in order, with their raw value bytes.
  std::vector<std::pair<std::string, std::string>> properties;
  std::string file_line;  // the stored line without its LF, which the line protocol prints
};

struct IndexResults {
  std::string index_file;
  // The echoed "# Name: value" header lines as name and value.
  std::vector<std::pair<std::string, std::string>> header;
  int64_t total = 0;            // number of hits
  std::vector<SearchHit> hits;  // rank order, cut by -m
  std::string error;            // "" or this file's "err:" text without "err: "

  // What the line protocol prints besides: the header lines as stored (LF
  // kept), whether the query was evaluated here (an index without files and
  // one where the search ended early show only their header), the words
  // searched, the -p names as given, and at verbosity 4 the "# diag" lines
  // in the order of the lookups, in blocks that repeated words and wildcards
  // share.
  std::vector<std::string> header_lines;
  bool searched = false;
  std::vector<std::string> search_words;
  std::vector<std::string> property_names;
  std::vector<std::shared_ptr<const DiagLines>> diag;
};

struct SearchResults {
  SearchEnd end = SearchEnd::kAnswered;
  std::string error;  // the ending error without "err: ", when end == kError
  // The ending error goes to the console, after the answer so far, and the
  // answer has no closing "." line (an unknown meta name).
  bool error_on_console = false;
  // The run ends here (an unknown -p name): whoever prints the answer
  // rethrows it after the lines so far.
  std::exception_ptr run_end;
  std::vector<IndexResults> indexes;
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

// Collects the results and prints them to ctx.out as the line protocol.
SearchEnd search_index_files(SearchContext& ctx, const std::string& query, const std::vector<std::string>& index_files,
                             int structure_mask);

}  // namespace kwest
