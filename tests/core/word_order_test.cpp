#include "core/word_order.h"

#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"

namespace kwest {
namespace {

TEST(WordOrder, DefaultWordCharacters) {
  const WordOrder order(default_word_characters());
  struct Case {
    std::string a, b;
    int expected;  // sign
  };
  const Case cases[] = {
      {"apple", "apricot", -1},  // same first byte: byte order
      {"apricot", "apple", 1},  {"same", "same", 0},
      {"zoo", "9lives", -1},                                 // letters come before digits in the set
      {"9lives", "zoo", 1},     {"zebra", "\xE9t\xE9", -1},  // an accented first byte sorts after a to z
      {"\xC0x", "\xE9x", -1},                                // accented letters in the listed order
      {"&amp", "0", -1},                                     // & comes before the digits
      {"9", ".net", -1},                                     // and "." last
      {"\xE9", "\xE9z", -1},                                 // same first byte: unsigned byte order
      {"a\xE9", "az", 1},
  };
  for (const Case& c : cases) {
    int r = order.compare(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.expected) << c.a << " vs " << c.b;
  }
  // Two different first bytes both outside the set: 1 whichever comes first.
  EXPECT_EQ(order.compare("#x", "!y"), 1);
  EXPECT_EQ(order.compare("!y", "#x"), 1);
}

TEST(WordOrder, SetOrderDecidesAndEmptySetGivesOne) {
  const WordOrder reversed("zyx");
  EXPECT_EQ(reversed.compare("zed", "xylo"), -1);
  EXPECT_EQ(reversed.compare("xylo", "zed"), 1);
  EXPECT_EQ(reversed.compare("yes", "q"), -1);  // q is outside the set
  const WordOrder empty("");
  EXPECT_EQ(empty.compare("a", "b"), 1);
  EXPECT_EQ(empty.compare("b", "a"), 1);
  // A byte listed twice takes its first position.
  const WordOrder twice("bab");
  EXPECT_EQ(twice.compare("b", "a"), -1);
}

TEST(WordOrder, LessIsAStrictOrderAgreeingWithCompare) {
  const WordOrder order(default_word_characters());
  const std::string words[] = {"apple", "zoo", "9lives", "\xE9t\xE9", "&", ".x", "#a", "!b", "a"};
  for (const std::string& a : words) {
    EXPECT_FALSE(order.less(a, a)) << a;
    for (const std::string& b : words) {
      if (a == b) continue;
      EXPECT_NE(order.less(a, b), order.less(b, a)) << a << " vs " << b;
      const bool both_outside = order.compare(a, b) == 1 && order.compare(b, a) == 1;
      if (!both_outside) {
        EXPECT_EQ(order.less(a, b), order.compare(a, b) < 0) << a << " vs " << b;
      }
    }
  }
}

}  // namespace
}  // namespace kwest
