// The configuration page lists exactly the directives of the tables that
// configuration lines are matched with, in their order.
#include <gtest/gtest.h>

#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/directive_table.h"
#include "sources/fs_config.h"
#include "sources/http_config.h"

namespace kwest {
namespace {

template <typename Target>
void add_names(std::span<const Directive<Target>> table, std::vector<std::string>& names) {
  for (const Directive<Target>& row : table)
    names.push_back(std::string(row.name) + (row.qualifier.empty() ? "" : " " + std::string(row.qualifier)));
}

// The entries of the page's DIRECTIVES section: the ".B" line after each
// ".TP", quotes taken away.
std::vector<std::string> page_entries(const std::string& path) {
  std::ifstream page(path);
  std::vector<std::string> entries;
  std::string line;
  bool in_section = false;
  bool after_tp = false;
  while (std::getline(page, line)) {
    if (line.rfind(".SH ", 0) == 0) in_section = line == ".SH DIRECTIVES";
    if (!in_section) continue;
    if (after_tp && line.rfind(".B ", 0) == 0) {
      std::string entry;
      for (char c : line.substr(3))
        if (c != '"') entry += c;
      entries.push_back(entry);
    }
    after_tp = line == ".TP";
  }
  return entries;
}

TEST(DirectiveReference, PageListsEveryDirectiveOfTheTablesInOrder) {
  std::vector<std::string> names;
  add_names(config_directives(), names);
  add_names(fs_directives(), names);
  add_names(http_directives(), names);
  EXPECT_EQ(page_entries(KWEST_CONF_PAGE), names);
  EXPECT_GE(names.size(), 32u);
}

}  // namespace
}  // namespace kwest
