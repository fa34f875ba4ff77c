/*
 * Replaces character references in a text with UTF-8. append_decoded_references copies what lies
 * between ampersands and passes each '&' to decode_one, which reads either a number or a name and
 * reports the bytes it took. Decoded text goes straight to the output and is not scanned again, so
 * "&#38;lt;" gives "&lt;".
 */
#include "text/references.h"

#include <algorithm>

#include "core/chars.h"

namespace kwest {
namespace {

#include "text/html_references.inc"

// The longest name in the table, with its ';'.
constexpr size_t kLongestName = 32;

// The windows-1252 characters of the codes 128 to 159.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

const NamedReference* find_name(std::string_view name) {
  const auto* begin = std::begin(kNamedReferences);
  const auto* end = std::end(kNamedReferences);
  // The binary search needs the table's rows in ascending byte order of name; a row out of order
  // could be missed.
  const auto* at = std::lower_bound(begin, end, name,
                                    [](const NamedReference& row, std::string_view key) { return row.name < key; });
  return at != end && at->name == name ? at : nullptr;
}

bool is_hex(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(unsigned char c) { return is_digit(c) ? c - '0' : (fold(c) - 'a' + 10); }

// Decodes the reference that begins with the '&' at text[at]: appends its
// text and returns how many bytes it took, or 0 when it is none.
size_t decode_one(std::string& out, std::string_view text, size_t at) {
  size_t i = at + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const size_t digits_at = i;
    uint32_t value = 0;
    bool too_large = false;
    while (i < text.size() &&
           (hex ? is_hex(static_cast<unsigned char>(text[i])) : is_digit(static_cast<unsigned char>(text[i])))) {
      value = value * (hex ? 16 : 10) + static_cast<uint32_t>(hex_value(static_cast<unsigned char>(text[i])));
      // Holding the value at 0x110000 keeps a long run of digits from wrapping 32 bits: one more
      // hex digit gives at most 0x110000F, which is cut back again.
      if (value > 0x10FFFF) too_large = true, value = 0x110000;
      ++i;
    }
    // "&#" or "&#x" without a digit is no reference; nothing has been appended yet, so the caller
    // can keep the '&'.
    if (i == digits_at) return 0;
    if (i < text.size() && text[i] == ';') ++i;
    char32_t c = value;
    if (too_large || c == 0 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    // Codes 128 to 159 are read as windows-1252: "&#150;" is 0x96, entry 22, and gives 0x2013.
    if (c >= 0x80 && c <= 0x9F) c = kWindows1252High[c - 0x80];
    append_utf8(out, c);
    return i - at;
  }
  size_t end = i;
  while (end < text.size() && end - i < kLongestName &&
         (is_letter(static_cast<unsigned char>(text[end])) || is_digit(static_cast<unsigned char>(text[end]))))
    ++end;
  if (end == i) return 0;
  if (end < text.size() && text[end] == ';') {
    // The key includes the ';', so a name with it and the same name without it are separate rows.
    if (const NamedReference* row = find_name(text.substr(i, end + 1 - i))) {
      out += row->text;
      return end + 1 - at;
    }
  }
  // The older names go without ';': the longest one that the letters begin with.
  for (size_t n = end - i; n > 0; --n) {
    if (const NamedReference* row = find_name(text.substr(i, n))) {
      out += row->text;
      // Counts the '&' and the n matched bytes; whatever follows, a ';' included, stays in the
      // text.
      return n + 1;
    }
  }
  return 0;
}

}  // namespace

// Expects c to be at most 0x10FFFF and no surrogate; decode_one has replaced such values by 0xFFFD
// before it calls.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // The lead byte takes the bits above the low six: 0xE9 becomes 0xC3 0xA9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_decoded_references(std::string& out, std::string_view text) {
  size_t from = 0;
  while (true) {
    const size_t amp = text.find('&', from);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(from, amp - from));
    const size_t taken = decode_one(out, text, amp);
    if (taken == 0) {
      // Only the '&' is used up, so a reference right behind it is still found: "&&#65;" gives
      // "&A".
      out.push_back('&');
      from = amp + 1;
    } else {
      from = amp + taken;
    }
  }
  out.append(text.substr(from));
}

std::string decode_references(std::string_view text) {
  std::string out;
  if (text.find('&') == std::string_view::npos) return std::string(text);
  append_decoded_references(out, text);
  return out;
}

}  // namespace kwest
