#include "text/word_rules.h"

#include "core/chars.h"

namespace kwest {
namespace {

using ByteSet = std::array<bool, 256>;

// A set is a plain string of bytes; the 0 byte can never be a member.
ByteSet make_set(const std::string& bytes) {
  ByteSet set{};
  // The cast keeps bytes above 127 from becoming negative indices where char is signed.
  for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
  set[0] = false;
  return set;
}

// The runs that is_acceptable_word limits: each byte is a digit, a vowel, a
// punctuation byte (which neither counts nor interrupts a run) or another byte.
enum class RunClass : unsigned char { kOther, kDigit, kVowel, kPunct };

std::array<RunClass, 256> make_run_classes() {
  std::array<RunClass, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    classes[c] = is_digit(b)   ? RunClass::kDigit
                 : is_vowel(b) ? RunClass::kVowel
                 : is_punct(b) ? RunClass::kPunct
                               : RunClass::kOther;
  }
  return classes;
}

const std::array<RunClass, 256> kRunClasses = make_run_classes();

}  // namespace

WordRules::WordRules(const Settings& settings)
    : word_char_(make_set(settings.word_characters)),
      begin_char_(make_set(settings.begin_characters)),
      end_char_(make_set(settings.end_characters)),
      ignore_first_(make_set(settings.ignore_first_char)),
      ignore_last_(make_set(settings.ignore_last_char)),
      min_word_limit_(settings.min_word_limit),
      max_word_limit_(settings.max_word_limit) {
  // ':' closes every word in the index file, so a stored word must never hold one.
  word_char_[':'] = false;
  // Runs after ':' is cleared, so that the folded table excludes it too. With only "a" configured,
  // 'A' is true here but false in word_char_.
  for (int c = 0; c < 256; ++c) word_char_folded_[c] = word_char_[fold(static_cast<unsigned char>(c))];
}

bool WordRules::runs_within_limits(std::string_view word) {
  int repeat = 0, digits = 0, vowels = 0, others = 0;
  for (size_t i = 0; i < word.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    if (i > 0) {
      if (c == static_cast<unsigned char>(word[i - 1])) {
        if (++repeat > kMaxRepeat) return false;
      } else {
        repeat = 0;
      }
    }
    switch (kRunClasses[c]) {
      case RunClass::kDigit:
        vowels = others = 0;
        if (++digits > kMaxClassRun) return false;
        break;
      case RunClass::kVowel:
        digits = others = 0;
        if (++vowels > kMaxClassRun) return false;
        break;
      case RunClass::kOther:
        digits = vowels = 0;
        if (++others > kMaxClassRun) return false;
        break;
      case RunClass::kPunct:  // neither counts nor interrupts a run
        break;
    }
  }
  return true;
}

void WordRules::strip_ignored_last(std::string& word) const {
  size_t end = word.size();
  while (end > 0 && ignore_last_[static_cast<unsigned char>(word[end - 1])]) --end;
  word.resize(end);
}

void WordRules::strip_ignored_first(std::string& word) const {
  size_t start = 0;
  while (start < word.size() && ignore_first_[static_cast<unsigned char>(word[start])]) ++start;
  if (start > 0) word.erase(0, start);
}

}  // namespace kwest
