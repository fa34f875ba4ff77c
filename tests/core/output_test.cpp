/*
 * Checks that formatted output is not cut at a fixed length, and that a RunEnd carries its status,
 * message and code to the catch.
 */
#include "core/output.h"

#include <gtest/gtest.h>

#include <string>

#include "core/run_end.h"

namespace kwest {
namespace {

TEST(Output, PrintfOfAnyLength) {
  StringOutput out;
  const std::string long_text(5000, 'y');
  out.printf("%d:%s|", 7, long_text.c_str());
  out.put('z');
  EXPECT_EQ(out.text(), "7:" + long_text + "|z");
}

TEST(RunEnd, FatalAndSilentEndings) {
  try {
    fatal_error("Specify directories or files to index.", EndCode::kNoPaths);
    // FAIL returns from the test, so it is reached only when nothing was thrown.
    FAIL();
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.status(), 255);
    EXPECT_TRUE(end.fatal());
    EXPECT_STREQ(end.what(), "Specify directories or files to index.");
    EXPECT_EQ(end.code(), EndCode::kNoPaths);
  }
  try {
    throw RunEnd::usage();
    FAIL();
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.status(), 1);
    EXPECT_FALSE(end.fatal());
  }
}

}  // namespace
}  // namespace kwest
