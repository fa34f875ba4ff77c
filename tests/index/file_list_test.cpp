#include "index/file_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/store.h"
#include "index_builder.h"

namespace kwest {
namespace {

std::string entry_text(const FileEntry& entry) {
  std::string text = entry.path + "|" + entry.title + "|" + std::to_string(entry.size);
  for (const DocProperty& property : entry.properties)
    text += "|" + std::to_string(property.meta_id) + "=" + property.value;
  return text;
}

// Entries read back as they went in, in order and at any position, across
// restarts, block ends and an entry larger than a block: paths that share
// all, part or none of the one before, longer and shorter ones, empty paths
// and titles, negative and large sizes, properties on a few.
TEST(FileList, ReadsBackEveryEntry) {
  std::vector<FileEntry> expected;
  for (int k = 0; k < 5000; ++k) {
    FileEntry entry;
    switch (k % 7) {
      case 0:
        entry.path = "/data/dir" + std::to_string(k / 100) + "/file" + std::to_string(k) + ".txt";
        break;
      case 1:
        entry.path = expected.back().path;
        break;  // the same path again
      case 2:
        entry.path = expected.back().path.substr(0, 5);
        break;
      case 3:
        entry.path = "";
        break;
      case 4:
        entry.path = "http://example.org/" + std::string(static_cast<size_t>(k % 300), 'p');
        break;
      case 5:
        entry.path = k == 1000 ? std::string(200000, 'L') : "/data/dir/\xC3\xA9t\xC3\xA9" + std::to_string(k);
        break;
      default:
        entry.path = "/data/dir" + std::to_string(k / 100) + "/file" + std::to_string(k + 1) + ".html";
    }
    entry.title = k % 3 == 0 ? "" : "Title " + std::to_string(k);
    entry.size = k % 11 == 0 ? -1 : (k % 13 == 0 ? int64_t{1} << 40 : k);
    if (k % 97 == 0) {
      test::add_property(entry.properties, 2, "Ann");
      test::add_property(entry.properties, 3, std::to_string(k));
    }
    expected.push_back(entry);
  }
  FileList list;
  for (const FileEntry& entry : expected) list.add(entry.path, entry.title, entry.size, entry.properties);
  ASSERT_EQ(list.size(), expected.size());

  size_t position = 0;
  for (const FileEntry& entry : list) {
    ASSERT_LT(position, expected.size());
    EXPECT_EQ(entry_text(entry), entry_text(expected[position])) << position;
    ++position;
  }
  EXPECT_EQ(position, expected.size());

  FileEntry read;
  for (size_t k : {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{999}, size_t{1000}, size_t{1001},
                   size_t{2134}, size_t{4999}}) {
    ASSERT_TRUE(list.read(k, read)) << k;
    EXPECT_EQ(entry_text(read), entry_text(expected[k])) << k;
  }
  EXPECT_FALSE(list.read(5000, read));
  EXPECT_EQ(entry_text(read), entry_text(expected[4999]));  // left as it was
}

TEST(FileList, Empty) {
  FileList list;
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.begin() == list.end());
  FileEntry read;
  EXPECT_FALSE(list.read(0, read));
}

// The store finds a file by its number, never by a number it cannot have.
TEST(FileList, StoreEntryOfNumber) {
  IndexStore store;
  for (int k = 1; k <= 130; ++k) {
    store.add_file_entry("f" + std::to_string(k), "", k);
    store.next_file_number();
  }
  FileEntry entry;
  ASSERT_TRUE(store.read_file_of_number(127, entry));
  EXPECT_EQ(entry.path, "f127");
  ASSERT_TRUE(store.read_file_of_number(129, entry));
  EXPECT_EQ(entry.path, "f128");
  for (int32_t number : {0, -1, 128, 133}) EXPECT_FALSE(store.read_file_of_number(number, entry)) << number;
}

}  // namespace
}  // namespace kwest
