/*
 * Feeds single configuration lines to fs_parse_config_line and checks two things: whether the line
 * is taken, and which list of FsRules gets its words. All six lists are flattened into one string,
 * so a word that lands in the wrong list fails the test just as a lost word does. Table rows start
 * from empty rules, while the closing steps share one object to show that lists grow.
 */
#include "sources/fs_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace kwest {
namespace {

using test::joined;

// Each list as name=values, so a row shows where a line's words went.
std::string describe(const FsRules& r) {
  // An empty list leaves nothing after its equals sign, so every row must spell out all six names.
  return "only=" + joined(r.index_only) + " path=" + joined(r.pathname_contains) +
         " dir=" + joined(r.directory_contains) + " file=" + joined(r.filename_contains) +
         " title=" + joined(r.title_contains) + " is=" + joined(r.filename_is);
}

TEST(FsConfigLine, DirectivesAndTheirLists) {
  struct Case {
    std::string line;
    bool taken;
    std::string expected;
  };
  // A quoted word keeps its inner blank, so "*.a b" is one entry. The kind is matched with exactly
  // one blank inside it: "filename  is" with two blanks names no kind, and the line is refused.
  const Case cases[] = {
      {"IndexOnly html .txt \"*.a b\"\n", true, "only=html,.txt,*.a b path= dir= file= title= is="},
      {"  indexonly htm\n", true, "only=htm path= dir= file= title= is="},  // found anywhere
      {"IndexOnly\n", true, "only= path= dir= file= title= is="},
      {"FileRules pathname contains /tmp/ ^/x\n", true, "only= path=/tmp/,^/x dir= file= title= is="},
      {"FileRules directory contains ^\\.noindex$\n", true, "only= path= dir=^\\.noindex$ file= title= is="},
      {"FileRules filename contains ~$\n", true, "only= path= dir= file=~$ title= is="},
      {"FileRules title contains Obsolete\n", true, "only= path= dir= file= title=Obsolete is="},
      {"FileRules FILENAME IS ^core$\n", true, "only= path= dir= file= title= is=^core$"},
      // The first kind the line contains, in the fixed order, takes the words after it.
      {"FileRules filename is a title contains b\n", true, "only= path= dir= file= title=b is="},
      {"FileRules filename contains\n", true, "only= path= dir= file= title= is="},
      {"FileRules nothing here\n", false, "only= path= dir= file= title= is="},
      {"pathname contains x\n", false, "only= path= dir= file= title= is="},  // no FileRules word
      {"FileRules filename  is x\n", false, "only= path= dir= file= title= is="},
      {"IndexOnly FileRules title contains t\n", true, "only=FileRules,title,contains,t path= dir= file= title= is="},
  };
  for (const Case& c : cases) {
    // The lists only grow, so rules shared between rows would carry earlier words into later
    // expectations.
    FsRules rules;
    EXPECT_EQ(fs_parse_config_line(rules, c.line), c.taken) << c.line;
    EXPECT_EQ(describe(rules), c.expected) << c.line;
  }
  FsRules rules;
  fs_parse_config_line(rules, "IndexOnly a\n");
  fs_parse_config_line(rules, "IndexOnly b\n");
  EXPECT_EQ(joined(rules.index_only), "a,b");  // repeated lines add
}

}  // namespace
}  // namespace kwest
