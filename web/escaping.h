// Escaping for the contexts where the gateway puts text it did not write:
// HTML element text and quoted attribute values, JSON strings, and the
// percent-encoded parts of links. Stored texts are 8-bit bytes of the
// Windows-1252 code page (ISO 8859-1 letters among them), as documents are,
// or UTF-8 for a site indexed with the bytes 0x80 to 0xFF as word characters.
#pragma once

#include <string>
#include <string_view>

namespace kwest::web {

// The character set of the stored texts, and so of the page and its form.
enum class Charset { kWindows1252, kUtf8 };

// Its name, as Content-Type, <meta charset> and accept-charset give it.
const char* charset_name(Charset charset);

// Escapes & < > " ' so that the text is safe both as element text and inside
// a double- or single-quoted attribute value. Control bytes other than tab,
// LF and CR become blanks.
void append_html(std::string& out, std::string_view text);
std::string html(std::string_view text);

// The bytes written as UTF-8. In Windows-1252 every byte is read as that code
// page; in UTF-8 a valid sequence passes and any other byte (one the
// documents held, or a character entity converted into the code page) is
// read as Windows-1252, so that the text is always valid UTF-8.
std::string utf8_text(std::string_view text, Charset charset);

// A JSON string literal with its quotes: the bytes as utf8_text writes them,
// control characters as \u escapes.
void append_json_string(std::string& out, std::string_view text, Charset charset);

// Percent-encodes every byte outside the unreserved set and `keep`.
std::string percent_encode(std::string_view text, std::string_view keep = "");

// A stored path as a link target: http and https addresses and relative paths
// pass (percent-encoding what a link cannot hold); any other scheme, such as
// javascript: or data:, gives "" and the path is shown, never linked.
std::string safe_link(std::string_view path);

}  // namespace kwest::web
