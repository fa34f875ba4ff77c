#include <gtest/gtest.h>

#include "sources/fs_source.h"
#include "support.h"

namespace kwest {
namespace {

// A file named directly must not give the index a file line that its reader
// cannot take back whole: like a walked entry, a path holding a line feed or
// as long as the walk's path limit is skipped. (A line of 2000 bytes or more
// is read back in pieces, and its property block then from the wrong place.)
TEST(FsNamedFile, NamedFileWithUnstorablePathIsSkipped) {
  test::TempDir dir;
  const std::string with_lf = dir.file("two\nlines.txt");
  std::string deep = dir.path();
  while (deep.size() < 2000) deep += "/" + std::string(200, 'd');
  const std::string too_long = deep + "/long.txt";
  const std::string fine = dir.file("fine.txt");
  for (const std::string& path : {with_lf, too_long, fine}) test::write_file(path, "word");

  NullOutput out;
  test::TestTables run{out, out};
  for (const std::string& path : {with_lf, too_long, fine}) fs_index_path(run.fs_context(), path);
  ASSERT_EQ(run.store.files().size(), 1u);
  EXPECT_EQ(run.store.files().at(0).path, fine);
}

}  // namespace
}  // namespace kwest
