#include "config/meta_names.h"

#include <gtest/gtest.h>

#include <string>

namespace kwest {
namespace {

// name:id plus :p for a property and :only for a property no MetaNames named.
std::string describe(const MetaNames& names) {
  std::string out;
  for (const MetaNameEntry& e : names.entries()) {
    if (!out.empty()) out += ' ';
    out += e.name + ":" + std::to_string(e.id) + (e.is_property ? ":p" : "") + (e.property_only ? ":only" : "");
  }
  return out;
}

TEST(MetaNames, AddFoldsAndUpdatesWithoutNewIds) {
  struct Step {
    std::string name;
    bool is_property;
  };
  struct Case {
    std::vector<Step> steps;
    std::string expected;
  };
  const Case cases[] = {
      {{{"author", false}, {"title", false}}, "author:2 title:3"},
      {{{"author", false}, {"title", false}, {"author", true}}, "author:2:p title:3"},
      {{{"a", false}, {"a", true}}, "a:2:p"},  // property, not property-only
      {{{"b", true}}, "b:2:p:only"},
      {{{"b", true}, {"B", false}}, "b:2:p"},                // a later MetaNames clears property_only
      {{{"Author", false}, {"AUTHOR", false}}, "author:2"},  // folded before the lookup
      {{{"\xC9t\xC9", false}}, "\xC9t\xC9:2"},               // only A to Z fold
  };
  for (const Case& c : cases) {
    MetaNames names;
    for (const Step& s : c.steps) names.add(s.name, s.is_property);
    EXPECT_EQ(describe(names), c.expected) << c.expected;
  }
}

TEST(MetaNames, FindIsExactAndIdsSkipMultiplesOf128) {
  MetaNames names;
  names.add("Date", true);
  ASSERT_NE(names.find("date"), nullptr);
  EXPECT_EQ(names.find("Date"), nullptr);
  for (int i = 0; i < 300; ++i) names.add("m" + std::to_string(i), false);
  int previous = 1;
  for (const MetaNameEntry& e : names.entries()) {
    EXPECT_NE(e.id % 128, 0) << e.name;
    EXPECT_GT(e.id, previous) << e.name;
    previous = e.id;
  }
  EXPECT_EQ(names.find("m124")->id, 127);  // date took 2
  EXPECT_EQ(names.find("m125")->id, 129);
}

}  // namespace
}  // namespace kwest
