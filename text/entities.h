// Character entities: turns the named (&eacute) and numeric (&#233) entities
// inside one word into the Latin-1 bytes they stand for, with or without
// their closing ';', by the engine's own 188-row table.
#pragma once

#include <string>
#include <string_view>

namespace kwest {

// The converted word; the word itself when it holds no '&' or is longer than
// max_word_limit.
std::string convert_entities(std::string_view word, int max_word_limit);

// The text with every occurrence of the search text replaced, occurrences
// created by a replacement included.
std::string replace_all(std::string_view text, std::string_view search, std::string_view replacement);

}  // namespace kwest
