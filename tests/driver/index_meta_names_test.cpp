#include <gtest/gtest.h>

#include "support.h"

namespace kwest {
namespace {

// The meta names line of an index separates its names with blanks, so a
// configured name holding a blank cannot be read back: the names after it
// would get other ids than their words carry, and searches under them would
// find nothing. Such a name can never match a tag's NAME either (a name read
// from a tag ends at a blank or a double quote).
TEST(IndexMetaNames, MetaNameWithBlankLeavesTheOtherNamesSearchable) {
  test::TempDir dir;
  test::write_file(dir.file("d/a.html"), "<meta name=\"author\" content=\"Zed\">\n");
  test::write_file(dir.file("c.conf"), "MetaNames \"dc title\" author\nIndexDir d\n");
  ASSERT_EQ(test::run_kwestix({"-c", "c.conf", "-v", "0"}, dir.path()).status, 0);
  const test::ProcessResult found = test::run_kwestix({"-w", "author=zed"}, dir.path());
  EXPECT_NE(found.out.find("# Number of hits: 1\n"), std::string::npos) << found.out;
}

}  // namespace
}  // namespace kwest
