/*
 * Checks how a block of text is turned into REXX stem variables: complete lines become STEM.1,
 * STEM.2 and so on, and STEM.0 receives their number at the end. The setter is a callback, so the
 * tests need no interpreter.
 */
#include "rexx/stem_variables.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kwest {
namespace {

TEST(StemVariables, NamesAreUpperCasedLettersOnly) {
  EXPECT_EQ(stem_variable_name("res", "1"), "RES.1");
  EXPECT_EQ(stem_variable_name("Out_x9!", "0"), "OUT_X9!.0");
  // Only a to z change: Latin-1 letters stay as they are.
  EXPECT_EQ(stem_variable_name("\xe9t\xe9", "12"), "\xe9T\xe9.12");
}

using Variables = std::vector<std::pair<std::string, std::string>>;

// Records the calls in the order they are made, which lets the tests check that the count comes
// last. Name and value arrive as views and are copied into strings to outlive the callback.
Variables set_all(const std::string& stem, const std::string& text) {
  Variables set;
  set_stem_variables(stem, text, [&](std::string_view name, std::string_view value) {
    set.emplace_back(std::string(name), std::string(value));
  });
  return set;
}

TEST(StemVariables, OneVariablePerCompleteLineThenTheCount) {
  EXPECT_EQ(set_all("res", "first\n\nthird\n"),
            (Variables{{"RES.1", "first"}, {"RES.2", ""}, {"RES.3", "third"}, {"RES.0", "3"}}));
  // Text after the last newline is not stored.
  EXPECT_EQ(set_all("res", "done\npartial"), (Variables{{"RES.1", "done"}, {"RES.0", "1"}}));
  EXPECT_EQ(set_all("res", ""), (Variables{{"RES.0", "0"}}));
  EXPECT_EQ(set_all("res", "no newline"), (Variables{{"RES.0", "0"}}));
}

}  // namespace
}  // namespace kwest
