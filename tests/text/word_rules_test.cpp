/*
 * Fixes the rules by which the byte-based text mode decides what counts as a word. Settings supply
 * the character sets and length limits from which a WordRules object is built; its methods then
 * test single bytes, trim the edges of a word, check its first and last byte, and accept or refuse
 * it whole. Most tables sit right at a limit, with one case on each side, so a shift by one shows
 * up.
 */
#include "text/word_rules.h"

#include <gtest/gtest.h>

namespace kwest {
namespace {

std::string rep(size_t n, char c) { return std::string(n, c); }

TEST(WordRules, WordCharactersFoldAndNeverHoldColonOrZero) {
  Settings settings;
  // The length of 4 carries the zero byte into the set, so the checks below show that it and the
  // colon are refused even when configured.
  settings.word_characters = std::string("ab:\0", 4) + "\xE9";
  WordRules rules(settings);
  EXPECT_TRUE(rules.is_word_char('a'));
  EXPECT_TRUE(rules.is_word_char('A'));  // folded first
  EXPECT_TRUE(rules.is_word_char(0xE9));
  EXPECT_FALSE(rules.is_word_char(0xC9));  // only A to Z fold
  EXPECT_FALSE(rules.is_word_char('c'));
  EXPECT_FALSE(rules.is_word_char(':'));
  EXPECT_FALSE(rules.is_word_char(0));
  // A word of nothing but a configured ':' holds no word character.
  settings.begin_characters = settings.end_characters = ":";
  EXPECT_FALSE(WordRules(settings).has_valid_edges(":"));

  WordRules defaults{Settings{}};
  // High bytes are not treated alike: 8C is a word character by default, while 80 in the next line
  // is not.
  for (unsigned char c : std::string("azAZ09&.\xE9\xC0\x8C")) EXPECT_TRUE(defaults.is_word_char(c)) << int(c);
  for (unsigned char c : std::string(" ;#:-'\"<\x80")) EXPECT_FALSE(defaults.is_word_char(c)) << int(c);
}

TEST(WordRules, Vowels) {
  for (unsigned char c : std::string("AEIOUaeiou")) EXPECT_TRUE(is_vowel(c)) << c;
  for (unsigned char c : std::string("yYbz\xE9")) EXPECT_FALSE(is_vowel(c)) << c;
}

TEST(WordRules, LengthLimitsAndStopWords) {
  Settings settings;  // MinWordLimit 1, MaxWordLimit 40
  WordRules rules(settings);
  StopWordTable stop_words;
  const std::string forty = rep(20, 'a') + rep(20, 'b');
  EXPECT_TRUE(rules.is_acceptable_word(forty, stop_words));
  EXPECT_FALSE(rules.is_acceptable_word(forty + "c", stop_words));
  EXPECT_FALSE(rules.is_acceptable_word("", stop_words));
  EXPECT_TRUE(rules.is_acceptable_word("x", stop_words));

  stop_words.add("the");
  stop_words.add(forty + "c");
  EXPECT_FALSE(rules.is_acceptable_word("the", stop_words));
  // Stop words are compared with case, so a caller must fold the word before asking.
  EXPECT_TRUE(rules.is_acceptable_word("The", stop_words));

  settings.min_word_limit = 3;
  WordRules min3(settings);
  EXPECT_FALSE(min3.is_acceptable_word("ab", stop_words));
  EXPECT_TRUE(min3.is_acceptable_word("abc", stop_words));
}

TEST(WordRules, RunsOfDigitsVowelsOthersAndRepeats) {
  Settings settings;
  // Raised from 40 so that words of 61 to 121 bytes are judged by their runs and not refused for
  // their length.
  settings.max_word_limit = 200;
  WordRules rules(settings);
  StopWordTable stop_words;
  struct Case {
    std::string word;
    bool acceptable;
  } cases[] = {
      {rep(60, '7'), true},
      {rep(61, '7'), false},
      {rep(30, '1') + "." + rep(31, '2'), false},  // a full stop does not interrupt the run
      {rep(30, '1') + "x" + rep(31, '2'), true},
      {rep(61, 'b'), false},
      {rep(60, 'b') + "a", true},
      {rep(61, 'e'), false},
      {"a" + rep(30, 'e') + rep(30, 'i'), false},  // vowels count as one class
      {rep(61, 'y'), false},                       // y is not a vowel
      {rep(40, '\xE9') + rep(21, 'k'), false},     // bytes above 127 count as others
      {rep(101, '.'), true},
      {rep(102, '.'), false},
      {rep(60, 'b') + "-" + rep(60, 'c'), false},  // punctuation interrupts no run
      {rep(60, 'b') + "1" + rep(60, 'c'), true},
  };
  for (const Case& c : cases) EXPECT_EQ(rules.is_acceptable_word(c.word, stop_words), c.acceptable) << c.word;
}

TEST(WordRules, ValidEdges) {
  Settings settings;
  settings.word_characters = "abq";
  settings.begin_characters = "ab(";
  settings.end_characters = "bc)";
  WordRules rules(settings);
  struct Case {
    std::string word;
    bool valid;
  } cases[] = {
      {"", false},  {"b", true},   {"a", false},  {"c", false},  // one byte: both sets and a word char
      {"ab", true}, {"ba", false}, {"cb", false}, {"(x)", false}, {"(q)", true},
  };
  for (const Case& c : cases) EXPECT_EQ(rules.has_valid_edges(c.word), c.valid) << c.word;
}

TEST(WordRules, StripIgnoredEdges) {
  WordRules rules{Settings{}};
  struct Case {
    std::string word;
    std::string last;   // after strip_ignored_last
    std::string first;  // after strip_ignored_first
  } cases[] = {
      {"end.),", "end", "end.),"}, {"...", "", "..."}, {"(\"quote", "(\"quote", "quote"},
      {"('\"", "(", ""},           {"", "", ""},       {"plain", "plain", "plain"},
  };
  for (const Case& c : cases) {
    // Both methods change their argument, so each gets its own copy of the word. The sets differ:
    // an opening parenthesis is stripped in front but stays at the end.
    std::string last = c.word, first = c.word;
    rules.strip_ignored_last(last);
    rules.strip_ignored_first(first);
    EXPECT_EQ(last, c.last) << c.word;
    EXPECT_EQ(first, c.first) << c.word;
  }
}

}  // namespace
}  // namespace kwest
