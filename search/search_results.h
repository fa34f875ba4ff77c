// The answer of a search as data: how the search ended, and for each index
// file searched its header values, its number of hits, how its search came
// out and the hits that the -m limit leaves, with their fields. The line
// protocol (search/result_output.h), the gateway's pages and JSON and the
// REXX library's result codes are renderings of it; every caller tells the
// endings apart by their enum, never by a message text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kwest {

// How a search ended. Every ending but kAnswered stops the search at the
// index file where it happened; the answer holds what came before.
enum class SearchEnd {
  kAnswered,         // every index file searched ("err: no results" is an answer)
  kNoWords,          // the query is empty
  kAllTooCommon,     // every word of the query is a stop word
  kEmptyIndexes,     // no index file holds any file
  kCannotOpen,       // an index file cannot be opened (concerns: its path)
  kUnknownFormat,    // an index file's first line is not the format line (concerns: its path)
  kUnknownMetaName,  // a qualifier names a meta name that the index lacks (concerns: the name)
  kUnknownProperty,  // a requested property is not among the index's names (concerns: the name, folded)
  kTimedOut,         // the search's deadline passed
};

// How the search of one index file came out.
enum class IndexOutcome {
  kHits,           // it found hits
  kNoResults,      // it found nothing
  kWordTooCommon,  // it found nothing, and a stop word had to be looked up
};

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
  std::string file_line;    // the stored line without its LF, which the line protocol prints
  int32_t file_number = 0;  // in its index file (its stored text is found by it)
};

struct IndexResults {
  std::string index_file;
  // The echoed "# Name: value" header lines as name and value.
  std::vector<std::pair<std::string, std::string>> header;
  bool stemmed = false;                             // the index's words are stemmed, and so were the query's
  int64_t total = 0;                                // number of hits
  IndexOutcome outcome = IndexOutcome::kNoResults;  // kHits exactly when total > 0
  std::vector<SearchHit> hits;                      // rank order, cut by -m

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
  std::string concerns;  // the index file or name that the ending names; "" for the others
  // The index files searched, up to the one where the search ended (that
  // one holds only what its search came to before the end).
  std::vector<IndexResults> indexes;
};

}  // namespace kwest
