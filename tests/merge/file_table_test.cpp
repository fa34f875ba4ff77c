#include "merge/file_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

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

// Inputs held in memory, each line at the offset of its place in its input;
// counts the lines read again.
struct MemoryLines : MergeLineSource {
  std::vector<std::vector<std::string>> inputs;
  int64_t old_numbers = 0;
  int reads = 0;

  bool read_line_at(size_t input, int64_t offset, std::string& line) override {
    ++reads;
    if (input >= inputs.size() || offset < 0 || static_cast<size_t>(offset) >= inputs[input].size()) return false;
    line = inputs[input][static_cast<size_t>(offset)];
    return true;
  }
  [[noreturn]] void changed(size_t input) override { throw std::runtime_error("input " + std::to_string(input)); }

  // Registers the line as the next file of input `input` (given in turn).
  bool add(MergeFileTable& files, size_t input, std::string line) {
    if (inputs.size() <= input) inputs.resize(input + 1);
    inputs[input].push_back(std::move(line));
    return files.register_file(input, ++old_numbers, inputs[input].back(),
                               static_cast<int64_t>(inputs[input].size()) - 1, *this);
  }
};

// Path hashes that the table must give the same answers under: the keyed
// one, one of two bits, and one that makes every path collide.
const struct {
  const char* name;
  MergeFileTable::PathHash hash;
} kHashes[] = {
    {"keyed", nullptr},
    {"two bits", [](std::string_view path) { return std::hash<std::string_view>()(path) & 3; }},
    {"one value", [](std::string_view) { return uint64_t{42}; }},
};

MergeFileTable table_with(const MergeFileTable::PathHash& hash) {
  return hash ? MergeFileTable(hash) : MergeFileTable();
}

// Two inputs of 130 files each: the second input's first file has the path of
// the first input's first file, its fifth that of the first input's last.
void register_two_large_inputs(MergeFileTable& files, MemoryLines& lines) {
  for (int j = 1; j <= 130; ++j) lines.add(files, 0, line_of("one/" + std::to_string(j)));
  for (int j = 1; j <= 130; ++j) {
    std::string path = j == 1 ? "one/1" : j == 5 ? "one/130" : "two/" + std::to_string(j);
    lines.add(files, 1, line_of(path));
  }
}

TEST(MergeFileTable, RedundantFilesKeepTheFirstInputsCopy) {
  for (const auto& h : kHashes) {
    MergeFileTable files = table_with(h.hash);
    MemoryLines lines;
    EXPECT_TRUE(lines.add(files, 0, "a \"Alpha\" 1\n")) << h.name;
    EXPECT_TRUE(lines.add(files, 0, "b \"Beta\" 2\n")) << h.name;
    EXPECT_FALSE(lines.add(files, 1, "b \"Beta, another title\" 99\n")) << h.name;
    EXPECT_TRUE(lines.add(files, 1, "c \"Gamma\" 3\n")) << h.name;
    // Paths that differ only past a double quote, or in their last byte.
    EXPECT_TRUE(lines.add(files, 1, "a/x\"1.txt \"x'1.txt\" 10\n")) << h.name;
    EXPECT_TRUE(lines.add(files, 1, "a/x\"2.txt \"x'2.txt\" 10\n")) << h.name;
    EXPECT_FALSE(lines.add(files, 1, "a/x\"2.txt \"x'2.txt\" 10\n")) << h.name;
    ASSERT_EQ(files.kept_count(), 5u) << h.name;
    EXPECT_EQ(files.first_kept(1), 2u) << h.name;
    EXPECT_EQ(files.kept_offsets()[1], 1) << h.name;  // the first input's line of b
    EXPECT_EQ(files.kept_offsets()[2], 1) << h.name;  // c, second in the second input
    EXPECT_EQ(files.new_position(3), 2) << h.name;
    EXPECT_EQ(files.new_position(4), 3) << h.name;
    EXPECT_EQ(files.new_position(7), 5) << h.name;
    EXPECT_EQ(files.new_position(99), 99) << h.name;  // never registered
  }
}

TEST(MergeFileTable, RenumbersPastTheMultiplesOf128) {
  for (const auto& h : kHashes) {
    MergeFileTable files = table_with(h.hash);
    MemoryLines lines;
    register_two_large_inputs(files, lines);
    EXPECT_EQ(files.kept_count(), 258u) << h.name;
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
      EXPECT_EQ(files.renumber(c.file_number, c.base), c.merged)
          << h.name << ": " << c.file_number << " of the input at " << c.base;
  }
}

// Lines are read again only where hashes match, and a line that no longer
// bears its path's hash when it is read again ends the merge.
TEST(MergeFileTable, ReadsLinesAgainOnlyWhereHashesMatch) {
  MergeFileTable keyed;
  MemoryLines few;
  register_two_large_inputs(keyed, few);
  EXPECT_EQ(few.reads, 2);  // the two shared paths

  MergeFileTable colliding([](std::string_view path) { return uint64_t{path.size()}; });
  MemoryLines lines;
  lines.add(colliding, 0, line_of("one"));
  lines.inputs[0][0] = line_of("changed");
  EXPECT_THROW(lines.add(colliding, 1, line_of("two")), std::runtime_error);
}

}  // namespace
}  // namespace kwest
