// The byte mode is the default and stays as it was: index files of the test
// corpora written without TextMode are, byte for byte, those that the
// release before the unicode mode wrote (kept in bytes_reference/), but for
// the date line of their header.
#include <gtest/gtest.h>

#include "support.h"

namespace kwest {
namespace {

// The file with its seventh line ("# Indexed on: ...") taken out.
std::string without_date(const std::string& bytes) {
  size_t start = 0;
  for (int line = 1; line < 7; ++line) start = bytes.find('\n', start) + 1;
  const size_t end = bytes.find('\n', start) + 1;
  EXPECT_EQ(bytes.compare(start, 14, "# Indexed on: "), 0);
  return bytes.substr(0, start) + bytes.substr(end);
}

TEST(BytesMode, WritesTheIndexFilesOfThePreviousRelease) {
  struct Case {
    std::vector<std::string> args;
    const char* reference;
  };
  const Case cases[] = {
      {{"-i", "tests/text/bytes_corpus"}, "corpus.idx"},
      {{"-c", "tests/text/bytes_corpus.conf", "-i", "tests/text/bytes_corpus"}, "corpus-configured.idx"},
      {{"-c", "sample/sample.conf"}, "sample.idx"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-f", dir.file(c.reference), "-v", "0"});
    const test::ProcessResult r = test::run_kwestix(args, KWEST_SOURCE_DIR);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string reference =
        test::read_file(std::string(KWEST_SOURCE_DIR) + "/tests/text/bytes_reference/" + c.reference);
    EXPECT_TRUE(without_date(test::read_file(dir.file(c.reference))) == without_date(reference)) << c.reference;
  }
}

}  // namespace
}  // namespace kwest
