// The stemmer: the engine's rule-table form of Porter's suffix stripping for
// English. Index files record whether their words were stemmed, and searches
// stem query words by the same rules, so both sides must agree exactly.
#pragma once

#include <string>

namespace kwest {

// Stems the word in place. Returns false, leaving the word unchanged apart
// from letters already folded, when it holds a byte that is not a letter.
bool stem_word(std::string& word);

}  // namespace kwest
