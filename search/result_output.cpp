/*
 * Prints the hits of an index as lines. scale_factor gives the multiplier that brings the largest
 * rank to 1000, order_hits sorts, and print_results then reads each hit's file line, scales its
 * rank and writes line, properties and newline. The number of hits still allowed belongs to the
 * caller and is lowered through a reference, so one limit can span several calls.
 */
#include "search/result_output.h"

#include <algorithm>
#include <cmath>

#include "core/output.h"
#include "index/reader.h"

namespace kwest {

float scale_factor(int32_t largest_rank) {
  if (largest_rank == 0) return 1000.0f;
  // The quotient is rounded once, to the nearest float (ties to even):
  // dividing two floats would first round a largest rank above 2^24.
  const uint64_t divisor = largest_rank < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(largest_rank))
                                            : static_cast<uint64_t>(largest_rank);
  int shift = 0;
  uint64_t quotient = 1000 / divisor, remainder = 1000 % divisor;
  // Doubles the dividend until the quotient has 24 bits: for 200, shift 21 gives 10485760, and
  // 10485760 / 2^21 is 5.
  while (quotient < (uint64_t{1} << 23)) {  // 24 significant bits; 1000 << 55 still fits
    ++shift;
    const uint64_t scaled = uint64_t{1000} << shift;
    quotient = scaled / divisor;
    remainder = scaled % divisor;
  }
  // A carry up to 2^24 is still exact as a float, so the conversion adds no second rounding.
  if (2 * remainder > divisor || (2 * remainder == divisor && (quotient & 1))) ++quotient;
  const float factor = std::ldexp(static_cast<float>(quotient), -shift);
  return largest_rank < 0 ? -factor : factor;
}

int scaled_rank(int32_t rank, float factor) {
  // factor = mantissa * 2^shift with a 24-bit integer mantissa, so the
  // product with a 32-bit rank is exact in 64 bits.
  int exponent = 0;
  const float fraction = std::frexp(factor, &exponent);
  const int64_t mantissa = static_cast<int64_t>(std::ldexp(fraction, 24));
  const int shift = exponent - 24;
  const int64_t product = static_cast<int64_t>(rank) * mantissa;
  // A factor of 2^23 or more (never 1000 / rank) shows every positive rank as 1000.
  if (shift >= 0) return product > 0 ? 1000 : 1;
  // The product stays within 2^55, so for shifts of 63 or more, which int64_t cannot hold, the
  // quotient is 0 anyway.
  const int64_t scaled = -shift >= 63 ? 0 : product / (int64_t{1} << -shift);  // truncates toward zero
  // Covers factors rounded down: with a largest rank of 11 the product is about 999.99997, which
  // truncates to 999 but must show as 1000.
  if (scaled > 998) return 1000;
  if (scaled < 1) return 1;
  return static_cast<int>(scaled);
}

void echo_index_header(IndexReader& index, Output& out) {
  ByteReader& in = index.stream();
  std::string line;
  in.seek(0);
  if (in.read_line(line, kIndexLineCapacity)) {
    while (in.read_line(line, kIndexLineCapacity) && line[0] == '#') out.write(line);
  }
  // The loop has also consumed the line that ended it, so the stream goes back to the start.
  in.seek(0);
}

void order_hits(std::vector<Hit>& hits, long long wanted) {
  auto before = [](const Hit& a, const Hit& b) { return a.rank != b.rank ? a.rank > b.rank : a.order < b.order; };
  // The sign is tested first, as -1 cast to unsigned would be huge. After a partial sort the hits
  // beyond wanted are in no particular order.
  if (wanted >= 0 && static_cast<unsigned long long>(wanted) < hits.size())
    std::partial_sort(hits.begin(), hits.begin() + wanted, hits.end(), before);
  else
    std::sort(hits.begin(), hits.end(), before);
}

std::string hit_text(int scaled, std::string_view line, const PropertyStyle& style) {
  line = line.substr(0, line.find('\n'));
  std::string text = std::to_string(scaled);
  if (!style.delimited) {
    text.push_back(' ');
    text.append(line);
    return text;
  }
  // With delimiter "|" and rank 500, the line /a.html "My page" 12 becomes 500|/a.html|My page|12.
  // Without a quote the whole line is the path, the title is empty and the rest is "0".
  std::string_view path = line, title, rest = "0";
  const size_t open = line.find('"');
  if (open != std::string_view::npos) {
    // Leaves out the blank before the quote; a quote at position 0 has none.
    path = line.substr(0, open == 0 ? 0 : open - 1);
    const size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) {
      title = line.substr(open + 1);
    } else {
      title = line.substr(open + 1, close - open - 1);
      rest = line.substr(close + 1);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    }
  }
  for (std::string_view part : {path, title, rest}) {
    text += style.delimiter;
    text.append(part);
  }
  return text;
}

void print_results(const std::vector<Hit>& hits, float factor, long long& remaining, IndexReader& index,
                   const std::vector<int>& property_ids, const PropertyStyle& style, Output& out) {
  for (const Hit& hit : hits) {
    // A negative limit is not lowered below, so it cannot reach 0.
    if (remaining == 0) return;  // nothing more is printed for this search
    int64_t properties = 0;
    const std::string line = index.read_file_line(hit.file_number, &properties);
    out.write(hit_text(scaled_rank(hit.rank, factor), line, style));
    if (!property_ids.empty()) print_hit_properties(property_ids, properties, index.file_stream(), style, out);
    out.put('\n');
    if (remaining > 0) --remaining;
  }
}

}  // namespace kwest
