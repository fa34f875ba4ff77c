// The integrity check on small index files: sound ones pass whatever they
// hold, and each kind of damage is named, a cut file as cut short.
#include "index/integrity.h"

#include <gtest/gtest.h>

#include "index_builder.h"
#include "support.h"

namespace kwest {
namespace {

using test::IndexBuilder;
using test::small_index;

// The result is empty for a sound index, otherwise the damage named by the check. A wrong format
// line gives "(unknown format)" before the check runs, so tests can tell the two refusals apart.
std::string damage_of(const std::string& bytes, IntegrityDepth depth = IntegrityDepth::kRecords) {
  test::TempDir dir;
  test::write_file(dir.file("i.kwestix"), bytes);
  IndexReader reader;
  EXPECT_TRUE(reader.open(dir.file("i.kwestix")));
  if (!reader.check_format()) return "(unknown format)";
  return find_index_damage(reader, depth);
}

TEST(IndexIntegrity, SoundIndexesPass) {
  IndexBuilder empty;
  IndexBuilder no_words;
  no_words.file("a", "A", 1);
  // Its one location names file 1 though the file list is empty: even at record depth that
  // mismatch does not count as damage.
  IndexBuilder no_files;
  no_files.word("apple", {{1, 1, 1, 1}});
  for (const IndexBuilder& b : {small_index(), empty, no_words, no_files})
    EXPECT_EQ(damage_of(b.build()), "") << b.build();
}

// Every cut of a sound index is named as cut short (or fails the format
// check, when not even the format line is left).
TEST(IndexIntegrity, EveryCutIsCutShort) {
  const std::string bytes = small_index().build();
  // The whole length is left out because it is sound. The format line is 18 characters without its
  // LF, so cuts below 18 bytes fail the format check and longer ones must be reported as cut
  // short.
  for (size_t length = 0; length < bytes.size(); ++length) {
    const std::string found = damage_of(bytes.substr(0, length), IntegrityDepth::kLayout);
    EXPECT_TRUE(found == "is cut short" || found == "(unknown format)") << "cut at " << length << ": " << found;
  }
}

TEST(IndexIntegrity, EachKindOfDamageIsNamed) {
  const std::string bytes = small_index().build();
  const size_t offsets_line = bytes.find("\n0000") + 1;
  const size_t file_list = bytes.find("docs/a.html");
  // The byte changed below lies kOffsetDigits - 4 past the start of this run of zeros, which is
  // the first byte after it: the 3 taken off here and the 1 there make up the 4.
  const size_t file_offsets = bytes.rfind(std::string(kOffsetDigits - 4, '0'), bytes.find("author")) - 3;
  // Overwrites bytes without changing the length, so the other sections stay where the offsets
  // line places them and just the intended damage is present.
  auto changed = [&](size_t at, std::string_view with) {
    std::string copy = bytes;
    copy.replace(at, with.size(), with);
    return copy;
  };
  const struct {
    const char* what;
    std::string bytes;
    // An empty layout marks damage inside word records, which only the kRecords depth finds. Byte
    // 20 lies past the format line, so the zeroed header still reaches the check.
    std::string layout, records;  // the damage found by each depth
  } cases[] = {
      {"40 zero bytes in the header", changed(20, std::string(40, '\0')), "has a damaged header",
       "has a damaged header"},
      {"a letter among the offsets", changed(offsets_line + 5, "x"), "has a damaged offsets line",
       "has a damaged offsets line"},
      {"a slot past the end", changed(offsets_line + kStopWordsSlot * kOffsetDigits, "9"), "is cut short",
       "is cut short"},
      {"a record without its ':'", changed(bytes.find("beta:") + 4, "X"), "", "has damaged word records"},
      {"a record ending early", changed(bytes.find("apple:") + 6, std::string(1, '\0')), "",
       "has damaged word records"},
      {"a file line without its LF", changed(bytes.find('\n', file_list), "X"), "has a damaged file list",
       "has a damaged file list"},
      {"a file offset moved", changed(file_offsets + kOffsetDigits - 1, "7"), "has damaged file offsets",
       "has damaged file offsets"},
      {"a stop-word line broken", changed(bytes.find("the a "), "the\n"), "has damaged stop words",
       "has damaged stop words"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(damage_of(c.bytes, IntegrityDepth::kLayout), c.layout) << c.what;
    EXPECT_EQ(damage_of(c.bytes, IntegrityDepth::kRecords), c.records) << c.what;
  }
}

}  // namespace
}  // namespace kwest
