// Charsets of the unicode text mode: every document is turned into UTF-8
// before its words are cut. Its charset comes from a byte-order mark, else
// from the document's own declaration (<meta charset> or http-equiv), else
// from the Content-Type that the crawl received, else it is UTF-8 when its
// bytes are valid UTF-8, else the configured default charset.
#pragma once

#include <string>
#include <string_view>

namespace kwest {

// The bytes are well-formed UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The charset named by "charset=" in a Content-Type value or a META tag's
// content, lower-cased; empty when there is none.
std::string charset_parameter(std::string_view text);

// The charset of a document, lower-cased: "utf-8", "utf-16le", "utf-16be" or
// a name that the converter knows. content_type may be empty.
std::string detect_charset(std::string_view bytes, std::string_view content_type, const std::string& default_charset);

// The bytes in UTF-8, converted from the charset; a byte-order mark is
// dropped and what the charset cannot read becomes U+FFFD. An unknown charset
// reads as windows-1252.
std::string to_utf8(std::string_view bytes, const std::string& charset);

// The charset's name is one the converter knows.
bool is_known_charset(const std::string& charset);

// The text as valid UTF-8: it passes when it is, otherwise it is read as
// windows-1252 (file names and titles from outside the document).
std::string utf8_or_windows_1252(std::string_view text);

// The text cut to at most limit bytes without splitting a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, size_t limit);

}  // namespace kwest
