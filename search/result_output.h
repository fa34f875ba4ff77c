// The answer of a search as lines of text: the echoed header of each index
// file, the hit lines by descending rank with their properties, and the
// scaling of ranks to 1..1000 per index file. The lines are a protocol that
// web gateways and scripts read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/property_reader.h"

namespace kwest {

class IndexReader;
class Output;

// 1000 divided by the largest rank, in single precision; 1000 when it is 0.
float scale_factor(int32_t largest_rank);
// rank x factor, exact, truncated; above 998 shows as 1000, below 1 as 1.
int scaled_rank(int32_t rank, float factor);

// Copies the header lines after the format line while they begin with '#'.
void echo_index_header(IndexReader& index, Output& out);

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
// delimiter rank, path, title and the rest of the file line, each after the
// delimiter.
std::string hit_text(int scaled, std::string_view file_line, const PropertyStyle& style);

// Prints the hits (already ordered) while `remaining` allows (-1: no limit),
// lowering it by one for each hit printed.
void print_results(const std::vector<Hit>& hits, float factor, long long& remaining, IndexReader& index,
                   const std::vector<int>& property_ids, const PropertyStyle& style, Output& out);

}  // namespace kwest
