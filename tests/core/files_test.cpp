/*
 * Exercises the file helpers on real files inside a temporary directory: status queries, buffered
 * reading with push-back and seeking, and replacement of a file on commit. Each test makes its own
 * TempDir and compares results with contents it has just written, so the tests share no state.
 */
#include "core/files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "support.h"

namespace kwest {
namespace {

using test::TempDir;

TEST(FileStatus, DirectoriesFilesAndMissingPaths) {
  TempDir dir;
  test::write_file(dir.file("f"), "12345");
  EXPECT_TRUE(is_directory(dir.path()));
  EXPECT_FALSE(is_regular_file(dir.path()));
  EXPECT_TRUE(is_regular_file(dir.file("f")));
  EXPECT_FALSE(is_directory(dir.file("f")));
  EXPECT_EQ(file_size(dir.file("f")), 5);
  EXPECT_FALSE(is_directory(dir.file("missing")));
  EXPECT_FALSE(is_regular_file(dir.file("missing")));
  EXPECT_EQ(file_size(dir.file("missing")), -1);
  EXPECT_FALSE(is_symbolic_link(dir.file("f")));
  // The link target is relative, so it resolves against the directory that holds the link and
  // reaches the file written above.
  ASSERT_EQ(::symlink("f", dir.file("link").c_str()), 0);
  EXPECT_TRUE(is_symbolic_link(dir.file("link")));
  EXPECT_TRUE(is_regular_file(dir.file("link")));  // the status of what it points to
}

// The offsets come from the text: "first line\n" fills 0 to 10, "second\n" 11 to 17 and "last" 18
// to 21. That is why tell() gives 11 once the 's' is pushed back, and why a read of 10 bytes from
// 18 returns 4.
TEST(ByteReader, ReadsAcrossSmallBufferWithPushBackAndSeek) {
  TempDir dir;
  const std::string text = "first line\nsecond\nlast";
  test::write_file(dir.file("f"), text);
  ByteReader reader(4);  // tiny buffer: every operation crosses refills
  ASSERT_TRUE(reader.open(dir.file("f")));
  EXPECT_EQ(reader.size(), static_cast<int64_t>(text.size()));
  std::string line;
  ASSERT_TRUE(reader.read_line(line, 6));  // fgets-like: at most 5 bytes
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(reader.read_line(line, 100));
  EXPECT_EQ(line, " line\n");
  EXPECT_EQ(reader.get(), 's');
  reader.unget();
  EXPECT_EQ(reader.peek(), 's');
  EXPECT_EQ(reader.tell(), 11);
  reader.seek(18);
  char buf[10];
  EXPECT_EQ(reader.read(buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(buf, 4), "last");
  EXPECT_EQ(reader.get(), -1);
  EXPECT_FALSE(reader.read_line(line, 100));
  reader.seek(1000);  // past the end reads as the end
  EXPECT_EQ(reader.get(), -1);
  reader.seek(0);
  EXPECT_EQ(reader.get(), 'f');
  EXPECT_FALSE(ByteReader().open(dir.file("missing")));
}

TEST(AtomicFile, TargetChangesOnlyOnCommit) {
  TempDir dir;
  const std::string target = dir.file("index");
  test::write_file(target, "old");
  {
    AtomicFile file;
    ASSERT_TRUE(file.open(target));
    file.write("new contents");
  }  // abandoned: the old file stays and no temporary is left
  EXPECT_EQ(test::read_file(target), "old");
  AtomicFile file;
  ASSERT_TRUE(file.open(target));
  // Sixteen zeros hold the place of a number that is filled in once the rest is written. With the
  // newline they take 17 bytes, so the offset ends at 17 + 100000 + 1 = 100018.
  file.write(std::string(16, '0') + "\n");
  file.write(std::string(100000, 'x'));  // more than the buffer
  file.put('!');
  EXPECT_EQ(file.offset(), 17 + 100000 + 1);
  // The replacement has the same 16 bytes as the placeholder, so the newline after it survives and
  // the file does not grow.
  file.write_at(0, "0000000000000042");
  ASSERT_TRUE(file.commit());
  const std::string written = test::read_file(target);
  EXPECT_EQ(written.size(), 100018u);
  EXPECT_EQ(written.substr(0, 17), "0000000000000042\n");
  EXPECT_EQ(written.back(), '!');
  AtomicFile nowhere;
  EXPECT_FALSE(nowhere.open(dir.file("no/such/dir/index")));
}

}  // namespace
}  // namespace kwest
