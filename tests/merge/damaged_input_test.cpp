// A merge reads files that it cannot trust: whatever their damage, it ends
// with a merged index or a fatal error, never with a crash or a hang. A
// failed merge leaves the output as it was; a finished one is an index that
// lists no more files than as many undamaged inputs together.
#include <gtest/gtest.h>

#include "core/output.h"
#include "core/run_end.h"
#include "index/reader.h"
#include "index_fixture.h"
#include "merge/merge.h"
#include "support.h"

namespace kwest::test {
namespace {

TEST(MergeDamagedInput, CutOrScrambledInputsEndCleanly) {
  FixtureIndex index;
  index.meta_names = "author\"2 title ";
  index.stop_words = "the ";
  for (int j = 1; j <= 3; ++j) index.files.push_back({"f" + std::to_string(j), "T", j, {{2, "Ann"}}});
  index.records = {{"alpha", {{1, 200, 9, 1}, {2, 300, 9, 3}}}, {"beta", {{3, 129, 11, 2}}}};
  const std::string bytes = fixture_bytes(index);
  TempDir dir;
  const std::string good = dir.file("good"), bad = dir.file("bad"), out = dir.file("out");
  write_file(good, bytes);

  // Cuts everywhere; changed bytes sparsely in the header and the offsets
  // line, densely in the sections after them.
  const size_t body = bytes.find('\n', bytes.find("# Stemming Applied:")) + kOffsetsLineLength + 1;
  std::vector<std::string> damaged;
  for (size_t cut = 0; cut < bytes.size(); cut += 13) damaged.push_back(bytes.substr(0, cut));
  for (size_t at = 0; at < bytes.size(); at += at < body ? 61 : 2) {
    for (char c : {'\0', '\x80', ':', '\n', '9'}) {
      std::string copy = bytes;
      copy[at] = c;
      damaged.push_back(copy);
    }
  }
  const std::string kUntouched = "not yet merged";
  // The damaged input first, last, and among more inputs than two.
  const std::vector<std::vector<std::string>> arrangements = {
      {bad, good}, {good, bad}, {good, bad, good}, {good, good, bad}};
  int finished = 0;  // damage that a merge reads through (in a word record, say) still merges
  for (const std::string& input : damaged) {
    write_file(bad, input);
    for (const std::vector<std::string>& inputs : arrangements) {
      const int most_files = static_cast<int>(inputs.size() * index.files.size());
      write_file(out, kUntouched);
      TestTables tables;
      try {
        merge_index_files(tables.merge_context(), inputs, out);
      } catch (const RunEnd& end) {
        EXPECT_TRUE(end.fatal());
        EXPECT_EQ(read_file(out), kUntouched);
        continue;
      }
      IndexReader merged;
      ASSERT_TRUE(merged.open(out));
      EXPECT_TRUE(merged.check_format());
      EXPECT_LE(merged.count_files(), most_files);
      ++finished;
    }
  }
  EXPECT_GT(finished, 0);
}

}  // namespace
}  // namespace kwest::test
