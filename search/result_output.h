// The answer of a search as lines of text: the echoed header of each index
// file, the hit lines by descending rank with their properties, and the
// scaling of ranks to 1..1000 per index file. The lines are a protocol that
// web gateways and scripts read; they print the collected SearchResults.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/property_reader.h"
#include "search/search_results.h"

namespace kwest {

class Output;

// The score of the best hit of an index file: ranks are scaled to 1..kMaxScore.
constexpr int kMaxScore = 1000;

// kMaxScore divided by the largest rank, in single precision; kMaxScore when it is 0.
float scale_factor(int32_t largest_rank);
// rank x factor, exact, truncated; above 998 shows as kMaxScore, below 1 as 1.
int scaled_rank(int32_t rank, float factor);

// One hit: its combined rank and file number; `order` is its place in the
// final result set, which breaks ties.
struct Hit {
  int32_t rank = 0;
  int32_t file_number = 0;
  uint32_t order = 0;
};

// Puts the hits in printing order: descending rank, equal ranks in their
// result-set order. Only the first `wanted` need to be in order (-1: all).
void order_hits(std::vector<Hit>& hits, long long wanted);

// The hit line without its properties and newline: "rank line", or with a
// delimiter rank, path, title and size of the file line (split_file_line), each after the
// delimiter.
std::string hit_text(int scaled, std::string_view file_line, const PropertyStyle& style);

// A property value as a hit line shows it: line breaks as blanks, double
// quotes as "&quot;", after the delimiter or in double quotes after a blank.
std::string shown_property(std::string_view value, const PropertyStyle& style);

// The line protocol's text of the search's ending, without "err: " and LF
// ("" for kAnswered). For kUnknownProperty it is the message of the fatal
// error that ends the run.
std::string ending_text(const SearchResults& results);

// The "err:" text of an index file without hits, without "err: " and LF
// ("" for kHits).
std::string_view outcome_text(IndexOutcome outcome);

// Prints the answer: the format line, each index file's header, words,
// property names, diagnostics and hits or error line, and the ending. The
// unknown-meta-name ending goes to the console after flushing out; after an
// unknown property name nothing follows the lines before it (the caller ends
// the run).
void print_search_results(const SearchResults& results, const PropertyStyle& style, Output& out, Output& console);

}  // namespace kwest
