#include "web/escaping.h"

#include <array>
#include <cstdint>

#include "core/chars.h"
#include "core/text.h"

namespace kwest::web {
namespace {

// Windows-1252 bytes 0x80 to 0x9F as Unicode code points; the five bytes the
// code page leaves undefined keep their C1 code point.
constexpr std::array<uint16_t, 32> kCp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr char kHex[] = "0123456789ABCDEF";

bool unreserved(unsigned char c) { return is_letter(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

void append_utf8_byte(std::string& out, unsigned char b) {
  append_utf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
}

// The length of the valid UTF-8 sequence of two to four bytes at text[i], or
// 0 when there is none (no overlong forms, surrogates or code points past
// U+10FFFF).
size_t utf8_sequence(std::string_view text, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0 || i + length > text.size()) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  return length;
}

// Appends the byte at text[i], or the UTF-8 sequence that begins there, as
// UTF-8; returns the number of bytes taken.
size_t append_utf8_at(std::string& out, std::string_view text, size_t i, Charset charset) {
  const size_t length = charset == Charset::kUtf8 ? utf8_sequence(text, i) : 0;
  if (length == 0) {
    append_utf8_byte(out, static_cast<unsigned char>(text[i]));
    return 1;
  }
  out.append(text.substr(i, length));
  return length;
}

}  // namespace

void append_html(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default: {
        const unsigned char b = static_cast<unsigned char>(c);
        out.push_back(is_control(b) && c != '\t' && c != '\n' && c != '\r' ? ' ' : c);
      }
    }
  }
}

std::string html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_html(out, text);
  return out;
}

const char* charset_name(Charset charset) { return charset == Charset::kUtf8 ? "utf-8" : "windows-1252"; }

std::string utf8_text(std::string_view text, Charset charset) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) i += append_utf8_at(out, text, i, charset);
  return out;
}

void append_json_string(std::string& out, std::string_view text, Charset charset) {
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (b < 0x20 || b == 0x7F) {
      out += "\\u00";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      i += append_utf8_at(out, text, i, charset);
      continue;
    }
    ++i;
  }
  out.push_back('"');
}

std::string percent_encode(std::string_view text, std::string_view keep) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (unreserved(b) || keep.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

std::string safe_link(std::string_view path) {
  // The characters that keep a link's structure; '%' stays so that stored
  // addresses already percent-encoded are not encoded twice.
  constexpr std::string_view kLinkChars = "/?#[]@!$&()*+,;=:%";
  if (path.empty()) return "";
  if (starts_nocase(path, "http://") || starts_nocase(path, "https://")) return percent_encode(path, kLinkChars);
  // A relative path has no scheme: no ':' before its first '/', '?' or '#'.
  // One that begins with "//" would name another host, and "\" is read as
  // '/' by browsers.
  const size_t colon = path.find(':');
  const size_t end = path.find_first_of("/?#");
  if (colon != std::string_view::npos && (end == std::string_view::npos || colon < end)) return "";
  if (path.size() >= 2 && (path[0] == '/' || path[0] == '\\') && (path[1] == '/' || path[1] == '\\')) return "";
  return percent_encode(path, kLinkChars);
}

}  // namespace kwest::web
