#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace kwest {
namespace {

TEST(FindNocase, Table) {
  struct Case {
    std::string text, word;
    size_t expected;
  };
  const Case cases[] = {
      {"", "", kNotFound},
      {"", "a", kNotFound},
      {"abc", "", 0},
      {"IndexDIR /x", "indexdir", 0},
      {"ab", "abc", kNotFound},
      {"# IndexDir /x", "INDEXDIR", 2},
      {"xxaXa", "xa", 1},
      {"abcab", "cab", 2},
      {"\xC9t\xC9", "\xE9", kNotFound},  // accented capitals are never folded
      {"\xE9t\xE9", "\xE9t", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(find_nocase(c.text, c.word), c.expected) << c.text << " / " << c.word;
}

// The word is looked for a block of bytes at a time: a match, or a byte that
// only looks like its first letter, at every offset and in either case is
// found (or passed) as a byte-by-byte search would.
TEST(FindNocase, EveryOffsetAndBothCases) {
  for (size_t length = 4; length <= 24; ++length) {
    for (size_t at = 0; at + 4 <= length; ++at) {
      std::string text(length, 'x');
      text.replace(at, 4, at % 2 ? "MeTa" : "meta");
      if (at > 0) text[at - 1] = 'M';  // a first letter that starts no match
      EXPECT_EQ(find_nocase(text, "META"), at) << text;
      EXPECT_EQ(find_nocase(text, "eta"), at + 1) << text;
      text[at + 3] = '\x01';  // the same bytes OR 0x20 give no 'a' here
      EXPECT_EQ(find_nocase(text, "meta"), kNotFound) << text;
    }
  }
  // Bytes that OR 0x20 maps onto a letter's lower case are only its two cases.
  EXPECT_EQ(find_nocase(std::string(16, '\x0d') + "m", "m"), 16u);
  EXPECT_EQ(find_nocase("@@@@@@@@@@@@@@@@`", "`"), 16u);
  EXPECT_EQ(find_nocase("@@@@@@@@@@@@@@@@`", "@`"), 15u);
}

TEST(CompareNocase, SignsAndPrefixes) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const Case cases[] = {
      {"ABC", "abc", 0}, {"abc", "abd", -1}, {"abd", "ABC", 1}, {"ab", "abc", -1},
      {"abc", "ab", 1},  {"", "", 0},        {"", "a", -1},     {"[", "a", -1},  // '[' (91) < 'a' (97)
      {"\xE9", "a", -1},  // bytes compare as signed values: 0xE9 is negative
  };
  for (const Case& c : cases) {
    int r = compare_nocase(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  // Folding applies only while both strings have bytes; the end compares raw bytes.
  EXPECT_EQ(compare_nocase("ab", "abC"), -'C');
}

TEST(ParseDecimal, UsualRules) {
  struct Case {
    std::string text;
    long long expected;
  };
  const Case cases[] = {
      {"42", 42},    {"  \t-7x", -7},
      {"+3", 3},     {"abc", 0},
      {"", 0},       {"\n5", 0},  // only blanks and tabs are skipped
      {"12 34", 12}, {"99999999999999999999999", 1LL << 62},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_decimal(c.text), c.expected) << c.text;
  EXPECT_EQ(parse_int("99999999999"), INT32_MAX);
  EXPECT_EQ(parse_int("-99999999999"), INT32_MIN);
}

TEST(NextValue, WalksALine) {
  ScannedValue v = next_value("  one two\n");
  EXPECT_EQ(v.value, "one");
  EXPECT_EQ(v.consumed, 5u);
  v = next_value(" two\n");
  EXPECT_EQ(v.value, "two");
  EXPECT_EQ(v.consumed, 4u);
  EXPECT_EQ(next_value("\n").value, "");
  v = next_value("\"a b\" c\n");
  EXPECT_EQ(v.value, "a b");
  EXPECT_EQ(v.consumed, 5u);
  EXPECT_EQ(next_value("last").value, "");
  EXPECT_EQ(next_value("").value, "");
  EXPECT_EQ(next_value("\"open quote\n").value, "");  // the quote never closes
  v = next_value("a\"b c");
  EXPECT_EQ(v.value, "a\"b");  // a quote inside an unquoted value is a byte
}

TEST(NextValue, WalkStopsAtEmptyQuotedValueAndDropsUnterminatedLast) {
  std::vector<std::string> seen;
  for_each_value(" a \"b c\" d\n", [&](const std::string& v) { seen.push_back(v); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b c", "d"}));
  seen.clear();
  for_each_value("a \"\" b\n", [&](const std::string& v) { seen.push_back(v); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a"}));
  seen.clear();
  for_each_value("/a /b", [&](const std::string& v) { seen.push_back(v); });
  EXPECT_EQ(seen, (std::vector<std::string>{"/a"}));
}

TEST(NextValue, LongValueIsCutInto2000BytePieces) {
  const std::string text = std::string(4500, 'x') + "\n";
  std::vector<size_t> lengths;
  for_each_value(text, [&](const std::string& v) { lengths.push_back(v.size()); });
  EXPECT_EQ(lengths, (std::vector<size_t>{2000, 2000, 500}));
}

TEST(DirectiveValue, Table) {
  struct Case {
    std::string line;
    bool found;
    std::string value;
  };
  const Case cases[] = {
      {"IndexName   \"My index\"\n", true, "My index"},
      {"indexname x y \n", true, "x y "},  // trailing blanks belong to the value
      {"IndexName\n", false, ""},
      {"IndexName \"\"\n", false, ""},
      {"IndexNameX y\n", true, "X y"},  // nothing is required after the word
      {" IndexName x\n", false, ""},    // the word must start the line
      {"IndexName a\"b\n", true, "a"},  // the value ends at a double quote
      {"IndexName\tv", true, "v"},      // no newline needed
  };
  for (const Case& c : cases) {
    std::string value = "unchanged";
    EXPECT_EQ(directive_value(c.line, "IndexName", value), c.found) << c.line;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
  std::string value;
  ASSERT_TRUE(directive_value("IndexName " + std::string(3000, 'v'), "IndexName", value));
  EXPECT_EQ(value.size(), kMaxValue);
}

}  // namespace
}  // namespace kwest
