#include <gtest/gtest.h>

#include "core/output.h"
#include "index/reader.h"
#include "index_builder.h"
#include "support.h"

namespace kwest {
namespace {

std::string decode(const std::string& bytes, int verbosity) {
  test::TempDir dir;
  test::write_file(dir.file("i.idx"), bytes);
  IndexReader reader;
  // ASSERT_TRUE would not compile in a function that returns a value. Even an empty file has to
  // open, as the truncation test starts at length 0.
  EXPECT_TRUE(reader.open(dir.file("i.idx")));
  StringOutput out;
  decode_index(reader, out, verbosity);
  return out.text();
}

test::IndexBuilder beta_index() {
  test::IndexBuilder b;
  // Each entry is file number, rank, bits and meta id.
  b.word("beta", {{1, 1160, 9, 1}}).word("gamma", {{1, 5, 1, 2}, {2, 3, 1, 1}});
  b.stop_words = {"the"};
  b.file("docs/a.html", "Alpha", 42).file("docs/b.html", "B", 7, {{2, "Ann"}});
  b.meta_entries = {"author\"2"};
  return b;
}

TEST(DecodeIndex, PrintsHeaderDigitsRecordsAndTheRest) {
  const std::string bytes = beta_index().build();
  const std::string header = bytes.substr(0, bytes.find("0000"));
  const std::string digits = bytes.substr(header.size(), 2160);
  // The literal is split after \x02 because the hex escape would otherwise take the a of author as
  // another digit.
  EXPECT_EQ(decode(bytes, 3), header + digits +
                                  "\nbeta: 1 1160 9 1\n"
                                  "gamma: 1 5 1 2 2 3 1 1\n"
                                  "the \n"
                                  "docs/a.html \"Alpha\" 42\n"
                                  // Later lines are read together with the block before them and
                                  // print up to its first 0x00: nothing of b's line, the id byte of
                                  // b's first property before the file offsets.
                                  "\x02"
                                  "author\"2 \n");
}

TEST(DecodeIndex, VerbosityFourShowsPathsAndRanks) {
  const std::string out = decode(beta_index().build(), 4);
  EXPECT_NE(out.find("\nbeta: docs/a.html 1160\ngamma: docs/a.html 5 docs/b.html 3\n"), std::string::npos) << out;
}

// A cut file decodes as far as it goes: at verbosity 3, which prints what it
// reads in file order, its decode is a prefix of the whole file's decode. At
// verbosity 4, which also looks up the file list, no cut may crash or hang.
TEST(DecodeIndex, StopsAtTheEndOfDamagedFiles) {
  const std::string bytes = beta_index().build();
  const std::string whole = decode(bytes, 3);
  for (size_t length = 0; length <= bytes.size(); ++length) {
    const std::string cut = decode(bytes.substr(0, length), 3);
    EXPECT_TRUE(whole.starts_with(cut)) << "cut at " << length << ":\n" << cut;
    decode(bytes.substr(0, length), 4);
  }
  for (size_t at = 2100; at < bytes.size(); ++at) {
    for (char v : {'\0', '\x80', '\xFF', ':', '\n'}) {
      std::string damaged = bytes;
      damaged[at] = v;
      decode(damaged, 4);
    }
  }
}

}  // namespace
}  // namespace kwest
