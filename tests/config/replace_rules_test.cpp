#include "config/replace_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kwest {
namespace {

using Rules = std::vector<std::string>;

TEST(ApplyReplaceRules, Table) {
  struct Case {
    Rules rules;
    std::string path, expected;
  };
  const Case cases[] = {
      {{}, "/a/b", "/a/b"},
      {{"replace", "/usr/www/", "/pub/"}, "/usr/www/a/b.html", "/pub/a/b.html"},
      {{"replace", "a", "b"}, "aaa", "bbb"},
      {{"replace", "^a", "b"}, "aaa", "bbb"},  // ^ matches again at each scan position
      {{"remove", "\\.html$"}, "/x/index.html", "/x/index"},
      {{"append", ".gz", "prepend", "ftp:"}, "/f", "ftp:/f.gz"},
      {{"replace", "f"}, "/fff", "/"},      // missing replacement: matches removed
      {{"x", "append", "!"}, "/p", "/p!"},  // a word that names nothing is skipped
      {{"append"}, "/p", "/p"},             // an operation without its argument ends the list
      {{"REPLACE", "p", "q"}, "/p", "/q"},  // operation words by case-insensitive containment
      {{"myAppendRule", "x"}, "/p", "/px"},
      {{"replace", "(", "x", "append", "!"}, "/(", "/(!"},  // an illegal pattern leaves the path
      {{"remove", "x*"}, "axxbx", "ab"},                    // empty matches removed: the scan moves on
      {{"replace", "x*", "-"}, "ab", "ab"},                 // empty matches replaced: the limit stops it
      {{"replace", "$", "/"}, "/d", "/d"},                  // so does an anchor with a replacement
      {{"replace", "Z", "z"}, "/a", "/a"},                  // no match
      {{"replace", "a", "A"}, "/a/A", "/A/A"},              // case-sensitive
      {{"replace", "/", "//"}, "/a/b", "//a//b"},           // the replacement is never rescanned
      {{"replace", "(a)(b)", "\\2\\1"}, "ab", "\\2\\1"},    // literal replacement
  };
  for (const Case& c : cases) {
    RegexCache cache;
    std::string joined;
    for (const std::string& r : c.rules) joined += r + " ";
    EXPECT_EQ(apply_replace_rules(c.rules, c.path, cache), c.expected) << joined << "on " << c.path;
  }
}

TEST(RegexReplaceAll, WholeResultIsHeldToTheLimit) {
  RegexCache cache;
  const std::string path(1990, 'a');
  EXPECT_EQ(regex_replace_all(path, "a$", "bbbbbbbbb", cache), std::string(1989, 'a') + "bbbbbbbbb");
  EXPECT_EQ(regex_replace_all(path, "a$", std::string(10, 'b'), cache), std::string(1989, 'a') + std::string(10, 'b'));
  EXPECT_EQ(regex_replace_all(path, "a$", std::string(11, 'b'), cache), path);  // 2000 bytes: abandoned
  // Every 'a' becomes "aa": the last replacements would pass the limit, so none is kept.
  EXPECT_EQ(regex_replace_all(std::string(1000, 'a'), "a", "aa", cache), std::string(1000, 'a'));
  EXPECT_EQ(regex_replace_all(std::string(999, 'a'), "a", "aa", cache), std::string(1998, 'a'));
  // Append and prepend are cut at the limit.
  RegexCache other;
  EXPECT_EQ(apply_replace_rules({"append", std::string(1500, 'x')}, std::string(1500, 'p'), other).size(), kMaxPath);
}

TEST(RegexMatches, UnanchoredCaseSensitiveAndIllegal) {
  RegexCache cache;
  EXPECT_TRUE(regex_matches("/a/b.html", "html", cache));
  EXPECT_FALSE(regex_matches("/a/b.html", "^b", cache));
  EXPECT_FALSE(regex_matches("/a/b.html", "HTML", cache));
  EXPECT_TRUE(regex_matches("b.html", "^b", cache));
  EXPECT_FALSE(regex_matches("(", "(", cache));
  EXPECT_FALSE(regex_matches("a", "[", cache));
  EXPECT_TRUE(regex_matches("ab", "a+b{1}", cache));  // extended syntax
}

TEST(FindIllegalReplacePattern, OnlyReplacePatternsAreChecked) {
  RegexCache cache;
  struct Case {
    Rules rules;
    const char* illegal;  // nullptr: none
  };
  const Case cases[] = {
      {{"replace", "(", "x"}, "("},
      {{"remove", "("}, nullptr},  // remove patterns are not compiled here
      {{"append", "(", "prepend", "["}, nullptr},
      {{"replace", "a", "(", "replace", "[", "x"}, "["},  // the replacement is skipped
      {{"replace"}, nullptr},                             // cut short by the end of the list
      {{"x", "replace", "a", "b", "replace", "b", "c"}, nullptr},
  };
  for (const Case& c : cases) {
    const std::string* found = find_illegal_replace_pattern(c.rules, cache);
    if (c.illegal) {
      ASSERT_NE(found, nullptr) << c.illegal;
      EXPECT_EQ(*found, c.illegal);
    } else {
      EXPECT_EQ(found, nullptr) << (found ? *found : "");
    }
  }
}

}  // namespace
}  // namespace kwest
