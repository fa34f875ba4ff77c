/*
 * Pins the directive tables of the main configuration, the file-system source and the web source
 * to a printed reference, and checks how a row recognises a line and cuts out its value. Rows are
 * tried in order and the first that takes a line wins, so the order is part of what is tested. The
 * helpers are templates because each table has its own target type.
 */
#include "config/directive_table.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "config/config_file.h"
#include "sources/fs_config.h"
#include "sources/http_config.h"

namespace kwest {
namespace {

// One line per row, as a directive reference would list it; the long default
// character sets are shown by their length.
template <typename Target>
std::string reference(std::span<const Directive<Target>> table) {
  std::string text;
  for (const Directive<Target>& row : table) {
    std::string shown = row.target.default_value();
    // Keeps the reference readable and free of machine-dependent paths, at the price of checking
    // only the length: the 108 default word characters appear as "108 bytes", while "windows-1252"
    // is shown in full.
    if (shown.size() > 20) shown = std::to_string(shown.size()) + " bytes";
    text += std::string(row.name) + (row.qualifier.empty() ? "" : " " + std::string(row.qualifier)) + "|" +
            std::string(directive_match_name(row.match)) + "|" + std::string(directive_value_name(row.kind)) + "|" +
            shown + "\n";
  }
  return text;
}

// Adding, moving or changing a row means changing this text too. Moving one can change which
// directive takes a line that contains two names.
TEST(DirectiveTable, ReferenceOfEveryDirectiveInMatchingOrder) {
  EXPECT_EQ(reference(config_directives()),
            "IndexDir|anywhere|list|\n"
            "NoContents|anywhere|list|\n"
            "IndexFile|anywhere|list|index.kwestix\n"
            "IndexReport|at the start|number|3\n"
            "MinWordLimit|at the start|number|1\n"
            "IndexComments|at the start|number|1\n"
            "MaxWordLimit|at the start|number|40\n"
            "WordCharacters|at the start|text|108 bytes\n"
            "BeginCharacters|at the start|text|110 bytes\n"
            "EndCharacters|at the start|text|112 bytes\n"
            "IgnoreLastChar|at the start|text|;.,')\"\n"
            "IgnoreFirstChar|at the start|text|('\"\n"
            "ReplaceRules|anywhere|list|\n"
            "FollowSymLinks|at the start|yes/no|no\n"
            "IndexName|at the start|text|\n"
            "IndexDescription|at the start|text|\n"
            "IndexPointer|at the start|text|\n"
            "IndexAdmin|at the start|text|\n"
            "UseStemming|at the start|yes/no|no\n"
            "TextMode|at the start|text|bytes\n"
            "DefaultCharset|at the start|text|windows-1252\n"
            "IgnoreAccents|at the start|yes/no|yes\n"
            "StoreText|at the start|yes/no|no\n"
            "WordDirectory|at the start|yes/no|no\n"
            "IgnoreTotalWordCountWhenRanking|at the start|yes/no|no\n"
            "MetaNames|anywhere|names|\n"
            "PropertyNames|anywhere|names|\n"
            "IgnoreWords|anywhere|stop words|\n"
            "IgnoreLimit|anywhere|two numbers|99 10000\n"
            "IndexVerbose|anywhere|yes/no|\n");
  // Compares the content that the reference reduces to a length. Index 7 is the WordCharacters row
  // and has to follow it if rows are added or moved above.
  EXPECT_EQ(config_directives()[7].target.default_value(), default_word_characters());
  EXPECT_EQ(reference(fs_directives()),
            "IndexOnly|anywhere|list|\n"
            "FileRules pathname contains|anywhere|list|\n"
            "FileRules directory contains|anywhere|list|\n"
            "FileRules filename contains|anywhere|list|\n"
            "FileRules title contains|anywhere|list|\n"
            "FileRules filename is|anywhere|list|\n");
  // The length of the spider directory is worked out at run time, since the path differs from one
  // build tree to another.
  EXPECT_EQ(reference(http_directives()),
            "maxdepth|at the start|number|5\n"
            "delay|at the start|number|60\n"
            "tmpdir|at the start|text|/var/tmp\n"
            "spiderdirectory|at the start|text|" +
                std::to_string(default_spider_directory().size()) +
                " bytes\n"  // Kwest's own spider, wherever the tree lies
                "equivalentserver|at the start, any values|list|\n");
}

// A directive written as a user writes it, its name and then a value, is
// taken by its own row: no earlier row hides it. Every row also carries a
// one-line description for the reference.
template <typename Target>
void expect_each_row_reachable(std::span<const Directive<Target>> table) {
  for (size_t i = 0; i < table.size(); ++i) {
    const Directive<Target>& row = table[i];
    // For the row "FileRules" with the qualifier "filename is" the line becomes "FileRules
    // filename is 7". The 7 is there because some rows refuse a line without a value; its meaning
    // is not looked at here.
    std::string line(row.name);
    if (!row.qualifier.empty()) line += " " + std::string(row.qualifier);
    line += " 7\n";
    std::string values;
    // Ends as the index of the first row that takes the line, or as the table size when none does,
    // so a hidden row and an unreachable one both fail the comparison with i.
    size_t taken = 0;
    while (taken < table.size() && !find_directive(table[taken], line, values)) ++taken;
    EXPECT_EQ(taken, i) << line;
    EXPECT_FALSE(row.description.empty()) << line;
    EXPECT_EQ(row.description.find('\n'), std::string_view::npos) << line;
  }
}

// Each table is checked by itself; a name that clashes with one in another table would not show
// here.
TEST(DirectiveTable, EachDirectiveReachesItsOwnRow) {
  expect_each_row_reachable(config_directives());
  expect_each_row_reachable(fs_directives());
  expect_each_row_reachable(http_directives());
}

TEST(DirectiveTable, HowRowsFindTheirValues) {
  struct Case {
    Directive<int> row;
    std::string line;
    bool found;
    std::string values;
  };
  // Matching needs neither a target nor a default, so these rows carry a function that does
  // nothing and int stands in as the target type.
  const auto apply = [](int&, std::string_view) {};
  const DirectiveTarget<int> none{apply, no_default};
  // At the start, a row needs a value and gets it without its quotes. The other two kinds accept a
  // bare name and pass on the raw rest of the line, newline included. With the name twice in a
  // line, the first one counts. A qualifier must be present too, and the values begin after it
  // even when the name comes later: "kind is a name b" gives " a name b".
  const Case cases[] = {
      {{"Name", DirectiveMatch::kAtStart, DirectiveValue::kText, none, "d"}, "name \"v w\" x\n", true, "v w"},
      {{"Name", DirectiveMatch::kAtStart, DirectiveValue::kText, none, "d"}, "Name\n", false, ""},  // no value
      {{"Name", DirectiveMatch::kAtStart, DirectiveValue::kText, none, "d"}, " Name v\n", false, ""},
      {{"Name", DirectiveMatch::kLeading, DirectiveValue::kList, none, "d"}, "NAME\n", true, "\n"},
      {{"Name", DirectiveMatch::kLeading, DirectiveValue::kList, none, "d"}, "x Name v\n", false, ""},
      {{"Name", DirectiveMatch::kAnywhere, DirectiveValue::kList, none, "d"}, "x nAme v Name w\n", true, " v Name w\n"},
      {{"Name", DirectiveMatch::kAnywhere, DirectiveValue::kList, none, "d", "kind is"},
       "kind is a name b\n",
       true,
       " a name b\n"},
      {{"Name", DirectiveMatch::kAnywhere, DirectiveValue::kList, none, "d", "kind is"}, "Name a\n", false, ""},
  };
  for (const Case& c : cases) {
    std::string values;
    EXPECT_EQ(find_directive(c.row, c.line, values), c.found) << c.line;
    // When no match is found, the content of values is left open, so no row may rely on it.
    if (c.found) {
      EXPECT_EQ(values, c.values) << c.line;
    }
  }
}

}  // namespace
}  // namespace kwest
