#include "text/stemmer.h"

#include <array>
#include <span>
#include <string_view>

#include "core/chars.h"

namespace kwest {
namespace {

enum class Condition {
  kNone,
  kHasVowel,  // the stem holds a vowel (y counts after the first letter)
  kAddE,      // measure 1 and the stem ends consonant-vowel-consonant
  kRemoveE,   // measure 1 and it does not
};

// A rule applies when the word ends with its suffix and the stem (the word
// without the suffix) has a measure above min_measure and meets the condition.
struct Rule {
  std::string_view suffix;
  std::string_view replacement;
  int min_measure;  // -1: any measure
  Condition condition;
};

constexpr int kAny = -1;

constexpr Rule kStep1a[] = {
    {"sses", "ss", kAny, Condition::kNone},
    {"ies", "i", kAny, Condition::kNone},
    {"ss", "ss", kAny, Condition::kNone},
    {"s", "", kAny, Condition::kNone},
};

// The ed and ing rules (indices 1 and 2) lead on to step 1b1.
constexpr Rule kStep1b[] = {
    {"eed", "ee", 0, Condition::kNone},
    {"ed", "", kAny, Condition::kHasVowel},
    {"ing", "", kAny, Condition::kHasVowel},
};

// The last rule, with the empty suffix, is the add-e rule that the stopping
// rule watches for.
constexpr Rule kStep1b1[] = {
    {"at", "ate", kAny, Condition::kNone}, {"bl", "ble", kAny, Condition::kNone}, {"iz", "ize", kAny, Condition::kNone},
    {"bb", "b", kAny, Condition::kNone},   {"dd", "d", kAny, Condition::kNone},   {"ff", "f", kAny, Condition::kNone},
    {"gg", "g", kAny, Condition::kNone},   {"mm", "m", kAny, Condition::kNone},   {"nn", "n", kAny, Condition::kNone},
    {"pp", "p", kAny, Condition::kNone},   {"rr", "r", kAny, Condition::kNone},   {"tt", "t", kAny, Condition::kNone},
    {"ww", "w", kAny, Condition::kNone},   {"xx", "x", kAny, Condition::kNone},   {"", "e", kAny, Condition::kAddE},
};
constexpr size_t kAddERule = std::size(kStep1b1) - 1;
static_assert(kStep1b1[kAddERule].condition == Condition::kAddE, "the add-e rule comes last");

constexpr Rule kStep1c[] = {
    {"y", "i", kAny, Condition::kHasVowel},
};

constexpr Rule kStep2[] = {
    {"ational", "ate", 0, Condition::kNone}, {"tional", "tion", 0, Condition::kNone},
    {"enci", "ence", 0, Condition::kNone},   {"anci", "ance", 0, Condition::kNone},
    {"izer", "ize", 0, Condition::kNone},    {"abli", "able", 0, Condition::kNone},
    {"alli", "al", 0, Condition::kNone},     {"entli", "ent", 0, Condition::kNone},
    {"eli", "e", 0, Condition::kNone},       {"ousli", "ous", 0, Condition::kNone},
    {"ization", "ize", 0, Condition::kNone}, {"ation", "ate", 0, Condition::kNone},
    {"ator", "ate", 0, Condition::kNone},    {"alism", "al", 0, Condition::kNone},
    {"iveness", "ive", 0, Condition::kNone}, {"fulnes", "ful", 0, Condition::kNone},
    {"ousness", "ous", 0, Condition::kNone}, {"aliti", "al", 0, Condition::kNone},
    {"iviti", "ive", 0, Condition::kNone},   {"biliti", "ble", 0, Condition::kNone},
};

constexpr Rule kStep3[] = {
    {"icate", "ic", 0, Condition::kNone}, {"ative", "", 0, Condition::kNone},  {"alize", "al", 0, Condition::kNone},
    {"iciti", "ic", 0, Condition::kNone}, {"ical", "ic", 0, Condition::kNone}, {"ful", "", 0, Condition::kNone},
    {"ness", "", 0, Condition::kNone},
};

constexpr Rule kStep4[] = {
    {"al", "", 1, Condition::kNone},    {"ance", "", 1, Condition::kNone}, {"ence", "", 1, Condition::kNone},
    {"er", "", 1, Condition::kNone},    {"ic", "", 1, Condition::kNone},   {"able", "", 1, Condition::kNone},
    {"ible", "", 1, Condition::kNone},  {"ant", "", 1, Condition::kNone},  {"ement", "", 1, Condition::kNone},
    {"ment", "", 1, Condition::kNone},  {"ent", "", 1, Condition::kNone},  {"sion", "s", 1, Condition::kNone},
    {"tion", "t", 1, Condition::kNone}, {"ou", "", 1, Condition::kNone},   {"ism", "", 1, Condition::kNone},
    {"ate", "", 1, Condition::kNone},   {"iti", "", 1, Condition::kNone},  {"ous", "", 1, Condition::kNone},
    {"ive", "", 1, Condition::kNone},   {"ize", "", 1, Condition::kNone},
};

constexpr Rule kStep5a[] = {
    {"e", "", 1, Condition::kNone},
    {"e", "", kAny, Condition::kRemoveE},
};

constexpr Rule kStep5b[] = {
    {"ll", "l", 1, Condition::kNone},
};

bool is_stem_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// The number of vowel-to-consonant changes; y is a vowel after a consonant
// and a consonant elsewhere.
int measure(std::string_view stem) {
  enum { kStart, kVowel, kConsonant } state = kStart;
  int m = 0;
  for (char c : stem) {
    if (state == kConsonant) {
      if (is_stem_vowel(c) || c == 'y') state = kVowel;
    } else if (is_stem_vowel(c)) {
      state = kVowel;
    } else {
      if (state == kVowel) ++m;
      state = kConsonant;
    }
  }
  return m;
}

bool has_vowel(std::string_view stem) {
  for (size_t i = 0; i < stem.size(); ++i)
    if (is_stem_vowel(stem[i]) || (i > 0 && stem[i] == 'y')) return true;
  return false;
}

bool ends_cvc(std::string_view stem) {
  const size_t n = stem.size();
  if (n < 3) return false;
  const char last = stem[n - 1], middle = stem[n - 2], first = stem[n - 3];
  if (is_stem_vowel(last) || last == 'w' || last == 'x' || last == 'y') return false;
  if (!is_stem_vowel(middle) && middle != 'y') return false;
  return !is_stem_vowel(first);
}

bool condition_holds(Condition condition, std::string_view stem, int m) {
  switch (condition) {
    case Condition::kNone:
      return true;
    case Condition::kHasVowel:
      return has_vowel(stem);
    case Condition::kAddE:
      return m == 1 && ends_cvc(stem);
    case Condition::kRemoveE:
      return m == 1 && !ends_cvc(stem);
  }
  return false;
}

constexpr size_t kNoRule = static_cast<size_t>(-1);

// Applies the first rule of the step that applies; a rule whose suffix
// matches but whose requirements fail lets the later rules be tried. Returns
// the index of the rule applied, or kNoRule.
size_t apply_step(std::string& word, std::span<const Rule> rules) {
  for (size_t i = 0; i < rules.size(); ++i) {
    const Rule& rule = rules[i];
    if (!std::string_view(word).ends_with(rule.suffix)) continue;
    std::string_view stem = std::string_view(word).substr(0, word.size() - rule.suffix.size());
    const int m = measure(stem);
    if (m <= rule.min_measure || !condition_holds(rule.condition, stem, m)) continue;
    word.replace(stem.size(), rule.suffix.size(), rule.replacement);
    return i;
  }
  return kNoRule;
}

}  // namespace

bool stem_word(std::string& word) {
  for (char& c : word) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (!is_letter(b)) return false;
    c = static_cast<char>(fold(b));
  }

  apply_step(word, kStep1a);
  const size_t rule_1b = apply_step(word, kStep1b);
  if (rule_1b == 1 || rule_1b == 2) {
    const size_t rule_1b1 = apply_step(word, kStep1b1);
    // Reaching the add-e rule without adding the e because the word, of
    // measure 1, does not end consonant-vowel-consonant ends the stemming.
    if (rule_1b1 == kNoRule && measure(word) == 1) return true;
  }
  apply_step(word, kStep1c);
  apply_step(word, kStep2);
  apply_step(word, kStep3);
  apply_step(word, kStep4);
  apply_step(word, kStep5a);
  apply_step(word, kStep5b);
  return true;
}

}  // namespace kwest
