/*
 * Checks stem_word, which works in place, through two tables: words it accepts must return true
 * and leave the stem in the string, while words holding a byte other than an ASCII letter must
 * return false.
 */
#include "text/stemmer.h"

#include <gtest/gtest.h>

namespace kwest {
namespace {

// Stems are exact strings, not dictionary words: "feed" becomes "fe" and "plays" becomes "plai".
// Capitals are folded on the way, and both "s" and the empty word return true with an empty
// result.
TEST(Stemmer, TableOfWords) {
  struct Case {
    const char* word;
    const char* stem;
  } cases[] = {
      {"caresses", "caress"},
      {"relational", "relat"},
      {"ponies", "poni"},
      {"conditional", "condition"},
      {"caress", "caress"},
      {"hopefulness", "hopeful"},
      {"cats", "cat"},
      {"generalizations", "gener"},
      {"feed", "fe"},
      {"agreement", "agreem"},
      {"agreed", "agre"},
      {"emotion", "emotion"},
      {"hopping", "hop"},
      {"adoption", "adopt"},
      {"filing", "file"},
      {"controll", "controll"},
      {"hoped", "hope"},
      {"equalled", "equall"},
      {"falling", "fall"},
      {"played", "play"},
      {"happy", "happi"},
      {"plays", "plai"},
      {"sky", "sky"},
      {"enjoying", "enjoi"},
      {"sing", "sing"},
      {"used", "us"},
      {"Running", "run"},
      {"oxed", "ox"},
      {"s", ""},
      {"", ""},
      {"HOPPING", "hop"},
      {"fizzed", "fizz"},
      {"rated", "rate"},
      {"troubled", "troubl"},
      {"sized", "size"},
      {"electrical", "electr"},
  };
  for (const Case& c : cases) {
    std::string word = c.word;
    EXPECT_TRUE(stem_word(word)) << c.word;
    EXPECT_EQ(word, c.stem) << c.word;
  }
}

// False does not mean untouched. In "AT&T" folding stops at the ampersand, so the first two
// letters become small and the last T stays a capital.
TEST(Stemmer, LeavesWordsWithOtherBytes) {
  struct Case {
    const char* word;
    const char* after;  // letters before the first other byte are folded
  } cases[] = {
      {"x86", "x86"},   {"don't", "don't"},       {"caf\xE9", "caf\xE9"}, {"AT&T", "at&T"},
      {"U.S.", "u.S."}, {"Hopping2", "hopping2"}, {"-ing", "-ing"},
  };
  for (const Case& c : cases) {
    std::string word = c.word;
    EXPECT_FALSE(stem_word(word)) << c.word;
    EXPECT_EQ(word, c.after) << c.word;
  }
}

}  // namespace
}  // namespace kwest
