#include "index/spill_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kwest {
namespace {

std::string number_word(int i) {
  std::string digits = std::to_string(i);
  return "w" + std::string(4 - digits.size(), '0') + digits;
}

// Writes the words w0000 to w1999 that `take` picks, in word order, each with
// one location in `file_number`, as a spill file of the directory.
SpillFile write_spill(SpillDirectory& directory, int32_t file_number, bool (*take)(int)) {
  SpillWriter writer(directory.new_file());
  for (int i = 0; i < 2000; ++i) {
    if (!take(i)) continue;
    WordNode node;
    node.word = number_word(i);
    node.file_count = 1;
    node.first_emphasized = i % 5 == 0;
    node.locations.push_back(WordLocation{file_number, 1 + i % 3, 0, 9, 1});
    writer.add(node);
  }
  SpillFile file{writer.path(), {}, 0};
  file.marks = writer.finish();
  return file;
}

// One line per joined word: the word, its file count and location count, and
// the file numbers of its locations in order.
std::string joined_text(const std::vector<SpillFile>& files, const WordOrder& order, const std::string* from,
                        const std::string* to) {
  SpillJoiner joiner(files, order, true, from, to);
  std::string text;
  JoinedWord word;
  while (joiner.next(word)) {
    text += word.node.word + " " + std::to_string(word.node.file_count) + " " + std::to_string(word.location_count);
    for (const WordLocation& loc : word.node.locations) text += " " + std::to_string(loc.file_number);
    text += "\n";
  }
  return text;
}

// Words that several spill files hold join in file order with the file count
// one store would have given them, and a range read from the marks in the
// middle of the files gives exactly the words of the whole join in it.
TEST(SpillJoiner, JoinsInFileOrderAndReadsRanges) {
  SpillDirectory directory;
  const WordOrder order("abcdefghijklmnopqrstuvwxyz0123456789");
  const std::vector<SpillFile> files = {
      write_spill(directory, 1, [](int i) { return i % 2 == 0; }),
      write_spill(directory, 2, [](int i) { return i % 3 == 0; }),
      write_spill(directory, 3, [](int i) { return i % 7 == 0; }),
  };
  ASSERT_GT(files[0].marks.size(), 2u);
  const std::string whole = joined_text(files, order, nullptr, nullptr);
  // w0000 is in all three (emphasized first, so only the later files' first
  // locations without emphasis count); w0006 in the first two.
  EXPECT_EQ(whole.substr(0, whole.find('\n', whole.find("w0006"))),
            "w0000 1 3 1 2 3\nw0002 1 1 1\nw0003 1 1 2\nw0004 1 1 1\nw0006 2 2 1 2");
  const std::string from = "w0777x", to = number_word(1500);
  const std::string range = joined_text(files, order, &from, &to);
  const size_t begin = whole.find(number_word(778)), end = whole.find(number_word(1500));
  ASSERT_NE(begin, std::string::npos);
  EXPECT_EQ(range, whole.substr(begin, end - begin));
  EXPECT_EQ(joined_text(files, order, &to, nullptr), whole.substr(end));
}

}  // namespace
}  // namespace kwest
