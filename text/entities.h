// Character entities: turns the named (&eacute) and numeric (&#233) entities
// inside one word into the Latin-1 bytes they stand for, with or without
// their closing ';', by the engine's own 188-row table. Index words and query
// words pass through the same conversion, so both sides meet.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kwest {

// The converted word; the word itself when it holds no '&' or is longer than
// max_word_limit.
std::string convert_entities(std::string_view word, int max_word_limit);

// The same conversion in place, for callers that keep their word: returns
// false, without touching the word, when there is nothing to do.
bool convert_entities_in_place(std::string& word, int max_word_limit);

// The text with every occurrence of the search text replaced, occurrences
// created by a replacement included. A replacement that is not shorter than
// the search text could create occurrences without end, so then each
// occurrence of the original text is replaced once, left to right. An empty
// search text changes nothing.
std::string replace_all(std::string_view text, std::string_view search, std::string_view replacement);

// One row of the entity table: the codes 32 to 39, 43 to 126 and 160 to 255.
struct EntityRow {
  int code;               // its numeric form is "&#" and this number
  std::string_view name;  // "&name", or empty when the row has no named form
  int character;          // the byte it stands for, -1 when it converts nothing
};

// The rows of the table in ascending order of code (188 rows).
std::span<const EntityRow> entity_table();

}  // namespace kwest
