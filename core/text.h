// Small text operations that the whole engine shares: case-insensitive search
// and comparison, a count's plural ending, the decimal reader, and the two
// scanners that cut values out of configuration lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kwest {

// Most values scanned from a configuration line hold at most this many bytes.
constexpr size_t kMaxValue = 2000;

inline constexpr size_t kNotFound = std::string_view::npos;

// Position of the first occurrence of word in text under case folding, or
// kNotFound. An empty text finds nothing, an empty word is found at 0.
size_t find_nocase(std::string_view text, std::string_view word);
inline bool contains_nocase(std::string_view text, std::string_view word) {
  return find_nocase(text, word) != kNotFound;
}

// Case-insensitive comparison: folded bytes compared as signed values; when
// one string ends, the unfolded current bytes decide (a prefix sorts first).
int compare_nocase(std::string_view a, std::string_view b);

// True when text begins with word under case folding.
bool starts_nocase(std::string_view text, std::string_view word);

// True when both have the same length and equal bytes under case folding.
inline bool equals_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_nocase(a, b);
}

// Folds A to Z to lower case.
std::string fold_text(std::string_view text);
void fold_in_place(std::string& text);

// The ending of an English count's noun: "s" unless the count is one, so
// "1 file" and "2 files", "0 words".
inline const char* plural(long long n) { return n == 1 ? "" : "s"; }

// Reads a decimal integer the usual way: leading blanks and tabs, an optional
// sign, digits; anything else ends it, no digits give 0. Saturates instead of
// overflowing.
long long parse_decimal(std::string_view text);
inline int parse_int(std::string_view text) {
  long long v = parse_decimal(text);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int>(v);
}

// The next white-space separated or double-quoted value of text. consumed is
// the number of bytes to move past it. An empty value ends a walk over a line;
// the last value of a text that does not end in white space (or whose quote
// never closes) is empty.
struct ScannedValue {
  std::string value;
  size_t consumed = 0;
};
ScannedValue next_value(std::string_view text);

// Every value of text, walked with next_value up to the first empty one.
void for_each_value(std::string_view text, const auto& visit) {
  while (true) {
    ScannedValue v = next_value(text);
    if (v.value.empty()) return;
    visit(v.value);
    text.remove_prefix(v.consumed <= text.size() ? v.consumed : text.size());
  }
}

// The value of a single-valued directive at the start of line: after the word,
// blanks and double quotes are skipped, then the value runs to the next double
// quote, newline or end (at most kMaxValue bytes). False when the line does
// not begin with the word or nothing follows it.
bool directive_value(std::string_view line, std::string_view directive, std::string& value);

}  // namespace kwest
