/*
 * Checks how the meta names of two inputs become one list, and how each input's ids are translated
 * to that list's ids. A test appends names to both inputs, then combine_meta_names fills the
 * merged list and prepares both inputs, and only after that is merged_id asked. The merged list is
 * compared as a short text that describe makes of it.
 */
#include "merge/merge_meta_names.h"

#include <gtest/gtest.h>

namespace kwest {
namespace {

std::string describe(const MetaNames& names) {
  std::string text;
  for (const MetaNameEntry& e : names.entries())
    text += e.name + "=" + std::to_string(e.id) + (e.is_property ? (e.property_only ? "p" : "b") : "m") + " ";
  return text;
}

TEST(CombineMetaNames, UnitesNamesAndRemapsTheSecondInputsIds) {
  MergeMetaNames first, second;
  first.append("author", false, false);
  // Ids are handed out from 2 in the order of the calls, so title is 2 and author 3 here, while
  // author is 2 in the first input.
  second.append("title", false, false);
  second.append("author", true, true);
  MetaNames merged;
  merged.add("configured", false);  // the configured names are not part of a merged index
  combine_meta_names(merged, first, second);
  EXPECT_EQ(describe(merged), "author=2b title=3m ");
  EXPECT_EQ(first.merged_id(2), 2);
  EXPECT_EQ(second.merged_id(2), 3);  // title
  EXPECT_EQ(second.merged_id(3), 2);  // author
  EXPECT_EQ(second.merged_id(1), 1);  // text under no meta name
  // An id that no name of the input has comes back unchanged.
  EXPECT_EQ(second.merged_id(77), 77);
}

TEST(CombineMetaNames, PropertyAndMetaNameFlagsUnite) {
  // (first input's flags, second input's flags) -> merged kind:
  // m a meta name only, p a property only, b both.
  const struct {
    // A name stays a property only when both inputs say so: true, false against true, true gives
    // b.
    bool first_property, first_only, second_property, second_only;
    const char* kind;
  } cases[] = {
      {false, false, false, false, "m"}, {true, true, true, true, "p"},  {false, false, true, true, "b"},
      {true, true, false, false, "b"},   {true, false, true, true, "b"}, {true, true, true, false, "b"},
  };
  for (const auto& c : cases) {
    MergeMetaNames first, second;
    first.append("price", c.first_property, c.first_only);
    second.append("price", c.second_property, c.second_only);
    MetaNames merged;
    combine_meta_names(merged, first, second);
    EXPECT_EQ(describe(merged), std::string("price=2") + c.kind + " ")
        << c.first_property << c.first_only << c.second_property << c.second_only;
  }
}

TEST(CombineMetaNames, IdsSkipTheMultiplesOf128) {
  MergeMetaNames first, second;
  for (int i = 0; i < 130; ++i) first.append("name" + std::to_string(i), false, false);
  second.append("name126", false, false);  // second input's id 2
  // Index 125 has id 127; the next would be 128, a multiple of 128, so index 126 takes 129.
  ASSERT_EQ(first.entries()[125].input_id, 127);
  ASSERT_EQ(first.entries()[126].input_id, 129);
  MetaNames merged;
  combine_meta_names(merged, first, second);
  EXPECT_EQ(merged.entries()[126].id, 129);
  EXPECT_EQ(first.merged_id(129), 129);
  EXPECT_EQ(second.merged_id(2), 129);
  for (const MetaNameEntry& e : merged.entries()) EXPECT_NE(e.id % 128, 0) << e.name;
}

}  // namespace
}  // namespace kwest
