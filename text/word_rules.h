// WordRules decide what counts as a word: the configured word, begin and end
// characters, the bytes stripped from a candidate's edges, the length limits,
// and the stop-word and run tests. Built once from the settings when a run
// starts indexing or searching (after configuration files are read), so each
// membership test is one table lookup. ':' (which ends every stored word in
// an index file) and the 0 byte are never word characters, whatever the
// configuration says.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "config/stop_words.h"
#include "core/hash.h"

namespace kwest {

class WordRules {
 public:
  explicit WordRules(const Settings& settings);

  // The byte, with A to Z folded to a to z, is a word character.
  bool is_word_char(unsigned char c) const { return word_char_folded_[c]; }
  // Not empty, not a stop word, within the length limits, and without
  // overlong runs of equal bytes, digits, vowels or other bytes.
  bool is_acceptable_word(std::string_view word, const StopWordTable& stop_words) const {
    return is_acceptable_word(word, word_hash(word), stop_words);
  }
  // The same for a word whose word_hash is known.
  bool is_acceptable_word(std::string_view word, uint64_t hash, const StopWordTable& stop_words) const {
    if (word.empty()) return false;
    const long long length = static_cast<long long>(word.size());
    if (length < min_word_limit_ || length > max_word_limit_) return false;
    if (stop_words.contains(word, hash)) return false;
    // A word this short holds no run long enough to be refused.
    return word.size() <= static_cast<size_t>(kMaxClassRun) || runs_within_limits(word);
  }
  // First byte a begin character, last byte an end character, at least one
  // word character.
  bool has_valid_edges(std::string_view word) const {
    if (word.empty()) return false;
    if (!begin_char_[static_cast<unsigned char>(word.front())]) return false;
    if (!end_char_[static_cast<unsigned char>(word.back())]) return false;
    for (char c : word)
      if (word_char_[static_cast<unsigned char>(c)]) return true;
    return false;
  }
  // Removes trailing IgnoreLastChar bytes; a word made only of them becomes empty.
  void strip_ignored_last(std::string& word) const;
  // Removes leading IgnoreFirstChar bytes.
  void strip_ignored_first(std::string& word) const;
  bool is_ignored_last(unsigned char c) const { return ignore_last_[c]; }
  bool is_ignored_first(unsigned char c) const { return ignore_first_[c]; }
  int min_word_limit() const { return min_word_limit_; }
  int max_word_limit() const { return max_word_limit_; }

  // Longest run of equal bytes, digits, vowels or other bytes that a word
  // may hold.
  static constexpr int kMaxRepeat = 100;  // equal bytes after the first
  static constexpr int kMaxClassRun = 60;
  static_assert(kMaxRepeat >= kMaxClassRun, "a word of kMaxClassRun bytes holds no refused run");

 private:
  using ByteSet = std::array<bool, 256>;

  // No run of equal bytes, digits, vowels or other bytes is too long.
  static bool runs_within_limits(std::string_view word);

  ByteSet word_char_;         // WordCharacters, exact bytes
  ByteSet word_char_folded_;  // WordCharacters after folding A to Z
  ByteSet begin_char_;
  ByteSet end_char_;
  ByteSet ignore_first_;
  ByteSet ignore_last_;
  int min_word_limit_;
  int max_word_limit_;
};

// The ten vowel bytes A E I O U a e i o u ('y' is not one).
constexpr bool is_vowel(unsigned char c) {
  switch (c) {
    case 'A':
    case 'E':
    case 'I':
    case 'O':
    case 'U':
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u':
      return true;
    default:
      return false;
  }
}

}  // namespace kwest
