#include "core/text.h"

#include <gtest/gtest.h>

namespace kwest {
namespace {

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
}

}  // namespace
}  // namespace kwest
