#include "merge/file_table.h"

#include <gtest/gtest.h>

namespace kwest {
namespace {

TEST(MergePathKey, TextBeforeTheTitle) {
  const struct {
    std::string line, key;
  } cases[] = {
      {"docs/a.html \"Alpha\" 42\n", "docs/a.html"},
      {"no title at all\n", "no title at all"},
      // A double quote inside the path is not the one that opens the title.
      {"a/x\"1.txt \"x'1.txt\" 10\n", "a/x\"1.txt"},
      {"a/x\"2.txt \"x'2.txt\" 10\n", "a/x\"2.txt"},
      {"q/x\" 99 \"y.txt \"x' 99 'y.txt\" 5\n", "q/x\" 99 \"y.txt"},
      {"\"starts with a quote\" 1\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_path_key(c.line), c.key) << c.line;
}

std::string line_of(const std::string& path) { return path + " \"" + path + "\" 1\n"; }

// Two inputs of 130 files each: the second input's first file has the path of
// the first input's first file, its fifth that of the first input's last.
MergeFileTable two_large_inputs() {
  MergeFileTable files;
  for (int j = 1; j <= 130; ++j) files.register_file(j, line_of("one/" + std::to_string(j)), {});
  for (int j = 1; j <= 130; ++j) {
    std::string path = j == 1 ? "one/1" : j == 5 ? "one/130" : "two/" + std::to_string(j);
    files.register_file(130 + j, line_of(path), {});
  }
  return files;
}

TEST(MergeFileTable, RedundantFilesKeepTheFirstInputsCopy) {
  MergeFileTable files;
  EXPECT_TRUE(files.register_file(1, "a \"Alpha\" 1\n", {{2, "Ann"}}));
  EXPECT_TRUE(files.register_file(2, "b \"Beta\" 2\n", {}));
  EXPECT_FALSE(files.register_file(3, "b \"Beta, another title\" 99\n", {{2, "Bob"}}));
  EXPECT_TRUE(files.register_file(4, "c \"Gamma\" 3\n", {}));
  ASSERT_EQ(files.kept().size(), 3u);
  EXPECT_EQ(files.kept()[1].line, "b \"Beta\" 2\n");
  EXPECT_TRUE(files.kept()[1].properties.empty());
  EXPECT_EQ(files.new_position(3), 2);
  EXPECT_EQ(files.new_position(4), 3);
  EXPECT_EQ(files.new_position(9), 9);  // never registered
}

TEST(MergeFileTable, RenumbersPastTheMultiplesOf128) {
  MergeFileTable files = two_large_inputs();
  EXPECT_EQ(files.kept().size(), 258u);
  const struct {
    int file_number;
    int base;
    int merged;
  } cases[] = {
      {1, 0, 1},       {127, 0, 127}, {129, 0, 129}, {131, 0, 131},  // the first input keeps its numbers
      {1, 130, 1},     {5, 130, 131},                                // shared paths take the first input's numbers
      {2, 130, 132},                                                 // merged position 131
      {6, 130, 135},    // position 134: the two shared files before it are gone
      {129, 130, 258},  // the second input's 128th file: position 256
      {131, 130, 260},  // its 130th file: position 258
  };
  for (const auto& c : cases)
    EXPECT_EQ(files.renumber(c.file_number, c.base), c.merged) << c.file_number << " of the input at " << c.base;
}

}  // namespace
}  // namespace kwest
