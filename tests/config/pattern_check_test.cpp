/*
 * Checks the limits a pattern must meet before it is used, and that going over one has the same
 * effect as a syntax error. pattern_refusal gives the reason, or an empty text when the pattern
 * passes; RegexCache then yields null for a refused pattern, so matching fails and replacing
 * leaves the text as it was.
 */
#include "config/pattern_check.h"

#include <gtest/gtest.h>

#include <string>

#include "config/replace_rules.h"

namespace kwest {
namespace {

// Nested bounds multiply: 255 times 255 is 65025, far past 1000. Bounds side by side do not, so
// two {0,999} in a row pass. Size is limited separately: 30 items repeated 999 times write out
// 29970.
TEST(PatternCheck, RefusesPatternsThatWouldExhaustTheMachine) {
  struct Row {
    std::string pattern;
    std::string refusal;  // empty: passes
  } rows[] = {
      {"\\.html?$", ""},
      {"^/usr/(www|ftp)/[a-z]+/", ""},
      {"a{0,255}", ""},
      {"(ab+)*c", ""},
      {"[]*+{]x", ""},  // quantifier bytes in a bracket are members
      {"[[:alpha:]]+\\.txt", ""},
      {"a\\++", ""},  // an escaped plus is an item
      {"a{", ""},     // no interval: left to the compiler
      {"a++", "a quantifier is applied to a repeated item"},
      {"a+++++++++++++++++++++++++", "a quantifier is applied to a repeated item"},
      {"a*?", "a quantifier is applied to a repeated item"},
      {"a{0,255}{0,255}{0,255}", "a quantifier is applied to a repeated item"},
      {"^((a*)*)*\\1\\2b$", "back references are not allowed"},
      {"(a{0,255}){0,255}", "repetition bounds multiply past 1000"},
      {"((((((((((a+)+)+)+)+)+)+)+)+)+)+", "repetition bounds multiply past 1000"},
      {"a{1001}", "repetition bounds multiply past 1000"},
      {std::string(40, 'x') + "{0,999}" + std::string(40, 'y') + "{0,999}", ""},
      {"(" + std::string(30, 'x') + "){0,999}", "its repeats write out more than 20000 items"},
      {std::string(1001, 'a'), "longer than 1000 bytes"},
      {std::string(51, '(') + "a" + std::string(51, ')'), "groups nest deeper than 50"},
  };
  for (const Row& row : rows) EXPECT_EQ(pattern_refusal(row.pattern), row.refusal) << row.pattern;
}

TEST(PatternCheck, RefusedPatternsAreIllegalWithTheirReason) {
  RegexCache cache;
  EXPECT_EQ(cache.get("a+++++++++++++++++++++++++"), nullptr);
  EXPECT_FALSE(regex_matches("aaa", "a++", cache));
  EXPECT_EQ(regex_replace_all("aaa", "(a{0,255}){0,255}", "b", cache), "aaa");
  EXPECT_TRUE(regex_matches("aaa", "a+", cache));
  EXPECT_EQ(illegal_pattern_message("a++"),
            "Illegal regular expression a++ (a quantifier is applied to a repeated item)\n");
  // A plain syntax error has no refusal reason, so the message ends after the pattern.
  EXPECT_EQ(illegal_pattern_message("("), "Illegal regular expression (\n");
}

}  // namespace
}  // namespace kwest
