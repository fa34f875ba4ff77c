#include "text/charset.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <memory>

#include "core/chars.h"
#include "core/text.h"
#include "text/references.h"

namespace kwest {
namespace {

// How far into a document its charset declaration is looked for.
constexpr size_t kDeclarationReach = 4096;

bool starts_with(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.compare(0, prefix.size(), prefix) == 0;
}

// A name as documents and servers write it, folded to what the converter
// knows. Latin-1 and ASCII declarations mean windows-1252 in practice (and
// in browsers), which holds them both.
std::string normalized_charset(std::string name) {
  fold_in_place(name);
  if (name == "utf8" || name == "unicode-1-1-utf-8") return "utf-8";
  if (name == "iso-8859-1" || name == "iso8859-1" || name == "latin1" || name == "l1" || name == "us-ascii" ||
      name == "ascii" || name == "cp1252" || name == "iso_8859-1" || name == "x-cp1252")
    return "windows-1252";
  return name;
}

// The value of the first charset declaration in the document's head.
std::string declared_charset(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, kDeclarationReach);
  size_t from = 0;
  while (true) {
    const size_t meta = find_nocase(head.substr(from), "<meta");
    if (meta == kNotFound) return std::string();
    const size_t start = from + meta;
    const size_t end = head.find('>', start);
    const std::string_view tag = head.substr(start, end == std::string_view::npos ? head.size() - start : end - start);
    std::string charset = charset_parameter(tag);
    if (!charset.empty()) return charset;
    if (end == std::string_view::npos) return std::string();
    from = end;
  }
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter(const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(charset.c_str(), &status));
  if (U_FAILURE(status)) converter.reset();
  return converter;
}

// The bytes read as windows-1252 by the table of its high half, for when the
// converter is not to be had.
std::string windows_1252_by_table(std::string_view bytes) {
  static constexpr char16_t kHigh[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                         0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    append_utf8(out, b < 0x80 ? b : b < 0xA0 ? kHigh[b - 0x80] : static_cast<char32_t>(b));
  }
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = p + bytes.size();
  while (p < end) {
    // Plain ASCII goes eight bytes at a time.
    while (end - p >= 8) {
      uint64_t chunk;
      __builtin_memcpy(&chunk, p, 8);
      if (chunk & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int follow;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      follow = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      follow = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      follow = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end - p <= follow) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int k = 2; k <= follow; ++k)
      if (p[k] < 0x80 || p[k] > 0xBF) return false;
    p += follow + 1;
  }
  return true;
}

std::string charset_parameter(std::string_view text) {
  size_t at = find_nocase(text, "charset");
  if (at == kNotFound) return std::string();
  size_t i = at + 7;
  while (i < text.size() && is_space(static_cast<unsigned char>(text[i]))) ++i;
  if (i >= text.size() || text[i] != '=') return std::string();
  ++i;
  while (i < text.size() && (is_space(static_cast<unsigned char>(text[i])) || text[i] == '"' || text[i] == '\'')) ++i;
  std::string name;
  for (; i < text.size() && name.size() < 40; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!is_letter(c) && !is_digit(c) && c != '-' && c != '_' && c != '.' && c != ':') break;
    name.push_back(static_cast<char>(c));
  }
  return normalized_charset(std::move(name));
}

bool is_known_charset(const std::string& charset) { return open_converter(charset) != nullptr; }

std::string detect_charset(std::string_view bytes, std::string_view content_type, const std::string& default_charset) {
  if (starts_with(bytes, "\xEF\xBB\xBF")) return "utf-8";
  if (starts_with(bytes, "\xFF\xFE")) return "utf-16le";
  if (starts_with(bytes, "\xFE\xFF")) return "utf-16be";
  std::string declared = declared_charset(bytes);
  if (declared.empty()) declared = charset_parameter(content_type);
  // A declaration of a UTF-16 form in a document without a byte-order mark
  // cannot be right (the declaration itself was read as ASCII).
  if (!declared.empty() && declared.compare(0, 6, "utf-16") != 0 && is_known_charset(declared)) return declared;
  if (is_valid_utf8(bytes)) return "utf-8";
  return normalized_charset(default_charset);
}

std::string to_utf8(std::string_view bytes, const std::string& charset) {
  if (charset == "utf-8") {
    if (starts_with(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (is_valid_utf8(bytes)) return std::string(bytes);
  }
  Converter from = open_converter(charset);
  if (!from) from = open_converter("windows-1252");
  Converter to = open_converter("utf-8");
  if (!from || !to) return windows_1252_by_table(bytes);
  // The text is converted a piece at a time, through a pivot of UTF-16, so
  // that no buffer is larger than the result and no length outgrows the
  // converter's 32-bit counts; what the charset cannot read becomes U+FFFD.
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  constexpr size_t kPiece = size_t{1} << 20;
  char chunk[1 << 16];
  UChar pivot[1 << 12];
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;
  const char* source = bytes.data();
  const char* const end = bytes.data() + bytes.size();
  bool first = true;
  do {
    const char* piece_end = source + std::min<size_t>(kPiece, static_cast<size_t>(end - source));
    const bool flush = piece_end == end;
    UErrorCode status;
    do {
      status = U_ZERO_ERROR;
      char* target = chunk;
      ucnv_convertEx(to.get(), from.get(), &target, chunk + sizeof chunk, &source, piece_end, pivot, &pivot_source,
                     &pivot_target, pivot + (sizeof pivot / sizeof pivot[0]), first, flush, &status);
      first = false;
      out.append(chunk, static_cast<size_t>(target - chunk));
    } while (status == U_BUFFER_OVERFLOW_ERROR);
    if (U_FAILURE(status)) return windows_1252_by_table(bytes);
  } while (source < end);
  if (starts_with(out, "\xEF\xBB\xBF")) out.erase(0, 3);
  return out;
}

std::string utf8_or_windows_1252(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  return to_utf8(text, "windows-1252");
}

std::string_view utf8_prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

}  // namespace kwest
