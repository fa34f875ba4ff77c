#include "core/text.h"

#include <cstring>

#include "core/chars.h"

namespace kwest {

namespace {

// True when the eight bytes of block, OR 0x20, hold the byte `lower`.
inline bool block_holds(uint64_t block, unsigned char lower) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t t = (block | (kOnes * 0x20)) ^ (kOnes * lower);
  return ((t - kOnes) & ~t & (kOnes * 0x80)) != 0;
}

}  // namespace

size_t find_nocase(std::string_view text, std::string_view word) {
  if (text.empty()) return kNotFound;
  if (word.empty()) return 0;
  if (word.size() > text.size()) return kNotFound;
  // The first byte is looked for in both its cases, without folding each byte of the text.
  const unsigned char first = fold(static_cast<unsigned char>(word[0]));
  const unsigned char other = to_upper(first);
  const size_t last = text.size() - word.size();  // the last possible start
  auto matches_at = [&](size_t start) {
    size_t i = 1;
    while (i < word.size() &&
           fold(static_cast<unsigned char>(text[start + i])) == fold(static_cast<unsigned char>(word[i])))
      ++i;
    return i == word.size();
  };
  size_t start = 0;
  // A letter is looked for eight bytes at a time: OR 0x20 maps both of its
  // cases, and only them, onto the lower one. Only the blocks that hold it
  // are looked at byte by byte.
  if (first != other) {
    for (; start + 8 <= last + 1; start += 8) {
      uint64_t block;
      std::memcpy(&block, text.data() + start, 8);
      if (!block_holds(block, first)) continue;
      for (size_t k = start; k < start + 8; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if ((c == first || c == other) && matches_at(k)) return k;
      }
    }
  }
  for (; start <= last; ++start) {
    const unsigned char c = static_cast<unsigned char>(text[start]);
    if ((c == first || c == other) && matches_at(start)) return start;
  }
  return kNotFound;
}

int compare_nocase(std::string_view a, std::string_view b) {
  size_t i = 0;
  for (; i < a.size() && i < b.size(); ++i) {
    signed char fa = static_cast<signed char>(fold(static_cast<unsigned char>(a[i])));
    signed char fb = static_cast<signed char>(fold(static_cast<unsigned char>(b[i])));
    if (fa != fb) return fa - fb;
  }
  // A side that has ended counts as 0, so "ab" against "abc" gives 0 - 99 = -99, and two strings
  // of equal length that matched throughout give 0.
  signed char ca = i < a.size() ? static_cast<signed char>(a[i]) : 0;
  signed char cb = i < b.size() ? static_cast<signed char>(b[i]) : 0;
  return ca - cb;
}

bool starts_nocase(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (fold(static_cast<unsigned char>(text[i])) != fold(static_cast<unsigned char>(word[i]))) return false;
  return true;
}

std::string fold_text(std::string_view text) {
  std::string out(text);
  fold_in_place(out);
  return out;
}

void fold_in_place(std::string& text) {
  for (char& c : text) c = fold_char(c);
}

long long parse_decimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  // Long runs of digits stick at the limit instead of overflowing.
  constexpr long long kLimit = 1LL << 62;
  for (; i < text.size() && is_digit(static_cast<unsigned char>(text[i])); ++i) {
    const int digit = text[i] - '0';
    // The test comes before the multiplication: value * 10 + digit stays within kLimit only when
    // value is at most (kLimit - digit) / 10. Once at the limit, further digits leave it there,
    // and negating it cannot overflow.
    value = value > (kLimit - digit) / 10 ? kLimit : value * 10 + digit;
  }
  return negative ? -value : value;
}

ScannedValue next_value(std::string_view text) {
  ScannedValue result;
  size_t i = 0;
  while (i < text.size() && is_space(static_cast<unsigned char>(text[i]))) ++i;
  if (i >= text.size()) return result;
  const bool quoted = text[i] == '"';
  if (quoted) ++i;
  std::string value;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (quoted ? c == '"' : is_space(c)) break;
    // The delimiter test above comes first, so a value of exactly kMaxValue bytes followed by its
    // delimiter ends normally. Otherwise consumed stops at the current byte, where the next call
    // resumes.
    if (value.size() == kMaxValue) {
      // The value is full: it ends here and the rest is the next value.
      result.value = std::move(value);
      result.consumed = i;
      return result;
    }
    value.push_back(static_cast<char>(c));
    ++i;
  }
  // What was collected is dropped and consumed stays 0: "a b" yields only a, while the same text
  // with a newline at its end yields a and then b.
  if (i >= text.size()) return result;  // no closing quote or white space
  result.value = std::move(value);
  // A closing quote is passed over, but white space is left for the next call to skip. For "a b"
  // in quotes followed by more text, consumed is 5.
  result.consumed = quoted ? i + 1 : i;
  return result;
}

bool directive_value(std::string_view line, std::string_view directive, std::string& value) {
  if (find_nocase(line, directive) != 0) return false;
  size_t i = directive.size();
  while (i < line.size() && (is_space(static_cast<unsigned char>(line[i])) || line[i] == '"')) ++i;
  if (i >= line.size()) return false;
  // Blanks do not end the value, quoted or not: after the directive, a b without quotes is taken
  // whole, and text behind a closing quote is ignored.
  size_t end = i;
  while (end < line.size() && line[end] != '"' && line[end] != '\n' && end - i < kMaxValue) ++end;
  value.assign(line.substr(i, end - i));
  return true;
}

}  // namespace kwest
