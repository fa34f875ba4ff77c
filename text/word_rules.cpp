#include "text/word_rules.h"

namespace kwest {

WordRules::WordRules(const Settings&) {}
bool WordRules::is_word_char(unsigned char) const { return false; }
bool WordRules::is_acceptable_word(std::string_view, const StopWordTable&) const { return false; }
bool WordRules::has_valid_edges(std::string_view) const { return false; }
void WordRules::strip_ignored_last(std::string&) const {}
void WordRules::strip_ignored_first(std::string&) const {}
int WordRules::max_word_limit() const { return 40; }
bool is_vowel(unsigned char) { return false; }

}  // namespace kwest
