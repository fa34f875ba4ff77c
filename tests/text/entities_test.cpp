/*
 * Checks entity conversion on single words, the length limit that switches it off, the entity
 * table itself, and replace_all. The word cases fix the results by example, while the table test
 * holds every row to rules on codes, names and characters and then sends each named row back
 * through convert_entities.
 */
#include "text/entities.h"

#include <gtest/gtest.h>

#include <set>

namespace kwest {
namespace {

constexpr int kDefaultLimit = 40;

TEST(Entities, ConvertsWords) {
  // Replacements can make new entities: in "&#38;#60;" the first five characters become '&', which
  // leaves "&#60;", and that becomes '<'. A numeric form of up to three digits without a row still
  // gains its ';', as "&#999" does, while an unknown name such as "&uml" stays as it was.
  struct Case {
    std::string word;
    std::string converted;
  } cases[] = {
      {"caf&eacute", "caf\xE9"},
      {"caf&eacute;", "caf\xE9"},
      {"caf&#233", "caf\xE9"},
      {"caf&#233;", "caf\xE9"},
      {"AT&T", "AT&T"},
      {"&AMP", "&AMP"},
      {"&amp", "&"},
      {"&ampfoo", "&foo"},
      {"&#65", "A"},
      {"&#065", "&#065;"},  // leading zeros: given its ';', matches no row
      {"&#999", "&#999;"},
      {"&#58", "&#58;"},     // the one row that converts nothing
      {"&#1234", "&#1234"},  // four digits: no entity
      {"&#12345", "&#12345"},
      {"&#95", "-"},
      {"&nbsp", " "},
      {"&#160", " "},
      {"foo&nbsp", "foo "},
      {"&lt&gt", "<>"},
      {"&amp;lt;", "<"},
      {"&amp;amp;amp", "&amp"},  // the last one never had its own ';'
      {"&#38;#60;", "<"},        // a numeric form made by a replacement
      {"&#x41", "&#;x41"},       // hexadecimal forms are not entities
      {"&#", "&#;"},
      {"&", "&"},
      {"a&&b", "a&&b"},
      {"&&amp", "&&"},
      {"&Eacute&eacute", "\xC9\xE9"},
      {"&die&macron&degree&mu&micro&Cedilla", "\xA8\xAF\xB0\xB6\xB5\xB8"},
      {"&uml", "&uml"},      // not a name of this table
      {"&yuml;;", "\xFF;"},  // only one ';' belongs to the entity
      {"&#40", "&#40;"},     // codes without a row
      {"&#127", "&#127;"},
      {"&#32&#39&#43&#126", " '+~"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert_entities(c.word, kDefaultLimit), c.converted) << c.word;
    // The in-place form changes its argument, so it gets a copy; both forms must agree on every
    // row.
    std::string in_place = c.word;
    convert_entities_in_place(in_place, kDefaultLimit);
    EXPECT_EQ(in_place, c.converted) << c.word;
  }
}

TEST(Entities, LeavesWordsWithoutAmpersandOrTooLong) {
  // 40 + 4 = 44 characters: refused at a limit of 40 and converted at 44, so a word exactly as
  // long as the limit still converts.
  const std::string long_word = std::string(40, 'x') + "&amp";
  EXPECT_EQ(convert_entities(long_word, kDefaultLimit), long_word);
  EXPECT_EQ(convert_entities(long_word, 44), std::string(40, 'x') + "&");
  EXPECT_EQ(convert_entities("&amp", -1), "&amp");

  // At 34 characters this is under the limit, so the missing '&' alone makes the call return
  // false.
  std::string plain = "no entities here at all, only text";
  EXPECT_FALSE(convert_entities_in_place(plain, kDefaultLimit));
  EXPECT_EQ(convert_entities(plain, kDefaultLimit), plain);
  std::string word = long_word;
  EXPECT_FALSE(convert_entities_in_place(word, kDefaultLimit));
  EXPECT_EQ(word, long_word);
}

TEST(Entities, TableRows) {
  auto rows = entity_table();
  ASSERT_EQ(rows.size(), 188u);
  std::set<std::string_view> names;
  for (const EntityRow& row : rows) {
    // The three ranges hold 8 + 84 + 96 = 188 codes, the number of rows expected above.
    bool has_row = (row.code >= 32 && row.code <= 39) || (row.code >= 43 && row.code <= 126) ||
                   (row.code >= 160 && row.code <= 255);
    EXPECT_TRUE(has_row) << row.code;
    bool named = row.code == 34 || row.code == 38 || row.code == 60 || row.code == 62 || row.code >= 160;
    EXPECT_EQ(!row.name.empty(), named) << row.code;
    if (!row.name.empty()) {
      EXPECT_EQ(row.name[0], '&');
      EXPECT_LE(row.name.size(), 8u);
      names.insert(row.name);
    }
    // A character of -1 marks the row that converts nothing. Codes 95 and 160 give '-' and a
    // blank; elsewhere the character is the code itself.
    int expected = row.code == 58 ? -1 : row.code == 95 ? '-' : row.code == 160 ? ' ' : row.code;
    EXPECT_EQ(row.character, expected) << row.code;
  }
  // 4 names below 160 and 96 from there on; two rows sharing a name would make the set smaller.
  EXPECT_EQ(names.size(), 100u);
  // An entity may run straight into text, as in "&ampfoo", so a name that began another would
  // leave it unclear which one was meant.
  for (std::string_view a : names)
    for (std::string_view b : names)
      if (a != b) {
        EXPECT_FALSE(b.starts_with(a)) << a << " begins " << b;
      }
  // Every named form converts to its row's byte.
  for (const EntityRow& row : rows) {
    // This also passes over code 58, which has no name, so the cast below does not meet its -1.
    if (row.name.empty()) continue;
    EXPECT_EQ(convert_entities(row.name, kDefaultLimit), std::string(1, static_cast<char>(row.character))) << row.name;
  }
  EXPECT_EQ(rows[0].code, 32);
  EXPECT_EQ(rows[187].code, 255);
  EXPECT_EQ(rows[187].name, "&yuml");
}

TEST(Entities, ReplaceAll) {
  // "aaab" shrinks through "aab" and "ab" to "b". In "abab" the replacement contains the search
  // text, so rescanning would never end; each of the two occurrences is replaced once, giving 8
  // characters. An empty search text changes nothing.
  struct Case {
    std::string text, search, replacement, result;
  } cases[] = {
      {"a-b-c", "-", "", "abc"},        {"none", "x", "y", "none"},
      {"aaab", "ab", "b", "b"},  // occurrences made by a replacement are replaced too
      {"&amp;amp;", "&amp;", "&", "&"}, {"abab", "ab", "abab", "abababab"},  // a growing replacement is not rescanned
      {"aba", "a", "b", "bbb"},         {"text", "", "x", "text"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(replace_all(c.text, c.search, c.replacement), c.result) << c.text << " " << c.search;
}

}  // namespace
}  // namespace kwest
