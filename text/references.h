// Character references of the unicode text mode: the named (&eacute;) and
// numeric (&#233; &#xE9;) references of HTML become the UTF-8 text they stand
// for before a text's words are cut, so no reference splits a word.
#pragma once

#include <string>
#include <string_view>

namespace kwest {

// Appends the text to out with every character reference decoded. A name
// needs its ';' unless it is one of the older names that may go without it;
// a numeric reference may go without it. A reference to no character (0, a
// surrogate, past U+10FFFF) gives U+FFFD; 128 to 159 give the windows-1252
// characters, as browsers read them.
void append_decoded_references(std::string& out, std::string_view text);

// The text decoded as above (the text itself when it holds no '&').
std::string decode_references(std::string_view text);

// Appends a code point in UTF-8.
void append_utf8(std::string& out, char32_t c);

}  // namespace kwest
