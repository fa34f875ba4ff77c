// WordRules decide what counts as a word: the configured word, begin and end
// characters, the bytes stripped from a candidate's edges, the length limits,
// and the stop-word and run tests. Built once from the settings when a run
// starts indexing or searching (after configuration files are read), so each
// membership test is one table lookup.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "text/stop_words.h"

namespace kwest {

class WordRules {
 public:
  explicit WordRules(const Settings& settings);

  // The byte, with A to Z folded to a to z, is a word character.
  bool is_word_char(unsigned char c) const;
  // Not empty, not a stop word, within the length limits, and without
  // overlong runs of equal bytes, digits, vowels or other bytes.
  bool is_acceptable_word(std::string_view word, const StopWordTable& stop_words) const;
  // First byte a begin character, last byte an end character, at least one
  // word character.
  bool has_valid_edges(std::string_view word) const;
  void strip_ignored_last(std::string& word) const;
  void strip_ignored_first(std::string& word) const;
  int max_word_limit() const;
};

// The ten vowel bytes A E I O U a e i o u.
bool is_vowel(unsigned char c);

}  // namespace kwest
