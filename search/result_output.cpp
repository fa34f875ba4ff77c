/*
 * Scales raw ranks to scores from 1 to 1000, sorts hits, and prints the results of a search as
 * lines of text. The factor from scale_factor is meant for scaled_rank, and both work in integers
 * so that rounding happens at known places. Printing uses scores already stored in the hits:
 * print_search_results writes the format mark, then a block for each index file, then the ending
 * that fits how the search stopped.
 */
#include "search/result_output.h"

#include <algorithm>
#include <cmath>

#include "core/output.h"
#include "index/file_format.h"
#include "index/reader.h"

namespace kwest {

// Divides in binary, doubling the numerator until the quotient has 24 bits. For a largest rank of
// 3 the shift is 15 and the quotient 10922666 with remainder 2, which rounds up to 10922667;
// divided by 2^15 that is about 333.33334.
float scale_factor(int32_t largest_rank) {
  if (largest_rank == 0) return static_cast<float>(kMaxScore);
  // The quotient is rounded once, to the nearest float (ties to even):
  // dividing two floats would first round a largest rank above 2^24.
  const uint64_t divisor = largest_rank < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(largest_rank))
                                            : static_cast<uint64_t>(largest_rank);
  int shift = 0;
  uint64_t quotient = kMaxScore / divisor, remainder = kMaxScore % divisor;
  while (quotient < (uint64_t{1} << 23)) {  // 24 significant bits; 1000 << 55 still fits
    ++shift;
    const uint64_t scaled = uint64_t{kMaxScore} << shift;
    quotient = scaled / divisor;
    remainder = scaled % divisor;
  }
  // Rounding up can at most reach 2^24, which a float still holds exactly, so the conversion below
  // does not round a second time.
  if (2 * remainder > divisor || (2 * remainder == divisor && (quotient & 1))) ++quotient;
  const float factor = std::ldexp(static_cast<float>(quotient), -shift);
  // The division used the magnitude, taken in 64 bits because that of the smallest int32_t does
  // not fit in 32. A negative largest rank gets a negative factor, so the product of the two is
  // positive.
  return largest_rank < 0 ? -factor : factor;
}

// With the factor for a largest rank of 3, the mantissa is 10922667 and the shift -15: rank 1
// gives 333, rank 2 gives 666 and rank 3 gives 1000.
int scaled_rank(int32_t rank, float factor) {
  // factor = mantissa * 2^shift with a 24-bit integer mantissa, so the
  // product with a 32-bit rank is exact in 64 bits.
  int exponent = 0;
  const float fraction = std::frexp(factor, &exponent);
  const int64_t mantissa = static_cast<int64_t>(std::ldexp(fraction, 24));
  const int shift = exponent - 24;
  const int64_t product = static_cast<int64_t>(rank) * mantissa;
  // A factor of 2^23 or more (never 1000 / rank) shows every positive rank as 1000.
  if (shift >= 0) return product > 0 ? kMaxScore : 1;
  // The product is at most 2^55 in size, so dividing by 2^63 or more would give 0 anyway, and 2^63
  // does not fit in int64_t.
  const int64_t scaled = -shift >= 63 ? 0 : product / (int64_t{1} << -shift);  // truncates toward zero
  // Also lifts 999, because truncation can leave the best hit just short. For a largest rank of 11
  // the factor is rounded down, and 11 times it is 999.99997, cut to 999.
  if (scaled > 998) return kMaxScore;
  if (scaled < 1) return 1;
  return static_cast<int>(scaled);
}

// Neither sort is stable, so equal ranks are settled by the lower order value. When wanted is
// below the number of hits, only the first wanted places are sorted; the rest stay in the vector
// in no particular order. A negative wanted sorts them all.
void order_hits(std::vector<Hit>& hits, long long wanted) {
  auto before = [](const Hit& a, const Hit& b) { return a.rank != b.rank ? a.rank > b.rank : a.order < b.order; };
  if (wanted >= 0 && static_cast<unsigned long long>(wanted) < hits.size())
    std::partial_sort(hits.begin(), hits.begin() + wanted, hits.end(), before);
  else
    std::sort(hits.begin(), hits.end(), before);
}

// Only the text before the first newline is used. Undelimited, the line follows the score and a
// blank unchanged; with the delimiter "|" it is split and comes out as score|path|title|size. No
// newline is added, since properties may still follow.
std::string hit_text(int scaled, std::string_view line, const PropertyStyle& style) {
  line = line.substr(0, line.find('\n'));
  std::string text = std::to_string(scaled);
  if (!style.delimited) {
    text.push_back(' ');
    text.append(line);
    return text;
  }
  const FileLineFields fields = split_file_line(line);
  for (std::string_view part : {fields.path, fields.title, fields.size}) {
    text += style.delimiter;
    text.append(part);
  }
  return text;
}

// A hit must stay on one line, so newlines become blanks. A double quote would end the quoted form
// early and is written as an entity, in the delimited form too. The separator comes first, so the
// result can be appended straight to the hit's text.
std::string shown_property(std::string_view value, const PropertyStyle& style) {
  std::string shown = style.delimited ? style.delimiter : " \"";
  shown.reserve(shown.size() + value.size() + 1);
  for (char c : value) {
    if (c == '\n')
      shown.push_back(' ');
    else if (c == '"')
      shown += "&quot;";
    else
      shown.push_back(c);
  }
  if (!style.delimited) shown.push_back('"');
  return shown;
}

// Gives the bare message; the "err: " before it and the line end are the caller's to add. The
// unknown-name endings take the name from results.concerns, which must be set for them.
std::string ending_text(const SearchResults& results) {
  switch (results.end) {
    case SearchEnd::kAnswered:
      return "";
    case SearchEnd::kNoWords:
      return "no search words specified";
    case SearchEnd::kAllTooCommon:
      return "all search words too common to be useful";
    case SearchEnd::kEmptyIndexes:
      return "the index file(s) is empty";
    case SearchEnd::kCannotOpen:
      return "could not open index file";
    case SearchEnd::kUnknownFormat:
      return "the index file format is unknown";
    case SearchEnd::kUnknownMetaName:
      return "The metaName " + results.concerns + " doesn't exist in  user configfile";
    case SearchEnd::kUnknownProperty:
      return "Unknown property name \"" + results.concerns + "\"";
    case SearchEnd::kTimedOut:
      return "the search took too long";
  }
  return "";
}

std::string_view outcome_text(IndexOutcome outcome) {
  switch (outcome) {
    case IndexOutcome::kHits:
      return "";
    case IndexOutcome::kNoResults:
      return "no results";
    case IndexOutcome::kWordTooCommon:
      return "a word is too common";
  }
  return "";
}

namespace {

// True for the endings that come in the middle of an index file's search,
// after its words were printed: its hits are left unsaid.
bool ends_inside_index(SearchEnd end) {
  switch (end) {
    case SearchEnd::kUnknownMetaName:
    case SearchEnd::kUnknownProperty:
    case SearchEnd::kTimedOut:
      return true;
    case SearchEnd::kAnswered:
    case SearchEnd::kNoWords:
    case SearchEnd::kAllTooCommon:
    case SearchEnd::kEmptyIndexes:
    case SearchEnd::kCannotOpen:
    case SearchEnd::kUnknownFormat:
      return false;
  }
  return false;
}

// What one index file adds to the answer.
void print_index_results(const IndexResults& index, bool cut_short, const PropertyStyle& style, Output& out) {
  // Header lines are written as they are and must bring their own newline, unlike the diag lines
  // below, which get one here.
  for (const std::string& line : index.header_lines) out.write(line);
  if (!index.searched) return;
  std::string words = "# Search words:";
  for (const std::string& w : index.search_words) words += " " + w;
  out.write(words + "\n");
  for (size_t i = 0; i < index.property_names.size(); ++i)
    out.printf("# DocProperty %zu: %s\n", i + 1, index.property_names[i].c_str());
  // The blocks are held through pointers and dereferenced unchecked, so none may be null.
  for (const auto& block : index.diag)
    for (const std::string& line : *block) out.write(line + "\n");
  if (cut_short) return;
  if (index.total == 0) {
    out.write("err: " + std::string(outcome_text(index.outcome)) + "\n");
    return;
  }
  // The number comes from index.total, not from the length of the hits list printed after it.
  out.printf("# Number of hits: %lld\n", static_cast<long long>(index.total));
  for (const SearchHit& hit : index.hits) {
    std::string line = hit_text(hit.score, hit.file_line, style);
    for (const auto& property : hit.properties) line += shown_property(property.second, style);
    line.push_back('\n');
    out.write(line);
  }
}

}  // namespace

void print_search_results(const SearchResults& results, const PropertyStyle& style, Output& out, Output& console) {
  out.write(kFormatMark);
  out.put('\n');
  const bool cut_short = ends_inside_index(results.end);
  // An ending inside an index concerns the last entry only; the indexes before it are printed with
  // their hits.
  for (size_t i = 0; i < results.indexes.size(); ++i)
    print_index_results(results.indexes[i], cut_short && i + 1 == results.indexes.size(), style, out);
  switch (results.end) {
    case SearchEnd::kAnswered:
      out.write(".\n");
      break;
    // Nothing is written for this ending, neither its message nor a "." line.
    case SearchEnd::kUnknownProperty:
      break;
    case SearchEnd::kUnknownMetaName:
      // This one line goes where the console is, and no "." line follows.
      out.flush();
      // With out flushed first, the results already written come before this message even if both
      // outputs lead to the same place.
      console.printf("err: %s\n", ending_text(results).c_str());
      console.flush();
      break;
    case SearchEnd::kNoWords:
    case SearchEnd::kAllTooCommon:
    case SearchEnd::kEmptyIndexes:
    case SearchEnd::kCannotOpen:
    case SearchEnd::kUnknownFormat:
    case SearchEnd::kTimedOut:
      out.write("err: " + ending_text(results) + "\n.\n");
      break;
  }
}

}  // namespace kwest
