// A merged index answers searches as its inputs did: indexes made by the
// indexer, merged, then searched for the same queries.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "support.h"

namespace kwest::test {
namespace {

// The hits of a search as their file lines (the rank cut off).
std::set<std::string> hits(const std::string& dir, const std::string& query, const std::string& index) {
  // The query is passed as a single argument, spaces included. A search that finds nothing must
  // also end with status 0, since the tests ask each input for words that only the other one
  // holds.
  ProcessResult r = run_kwestix({"-w", query, "-f", index}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    // Header lines, the closing "." and error lines are not hits. A search without results
    // therefore gives an empty set, which adds nothing to a union.
    if (line.empty() || line[0] == '#' || line == "." || line.rfind("err:", 0) == 0) continue;
    // Cuts through the first space: a line "1000 docs/a.html "Alpha" 83" leaves "docs/a.html
    // "Alpha" 83". The rank goes because a merged index need not rank a file as its input did.
    lines.insert(line.substr(line.find(' ') + 1));
  }
  return lines;
}

TEST(MergedSearch, FindsWhatTheInputsFound) {
  TempDir dir;
  write_file(dir.file("docs/a.html"), "<html><head><title>Alpha</title></head><body>apple banana shared</body></html>");
  write_file(dir.file("docs/b.html"), "<html><head><title>Beta</title></head><body>banana cherry shared</body></html>");
  write_file(dir.file("docs/c.txt"), "cherry date shared\n");
  ASSERT_EQ(run_kwestix({"-i", "docs/a.html", "docs/b.html", "-f", "one.idx", "-v", "0"}, dir.path()).status, 0);
  ASSERT_EQ(run_kwestix({"-i", "docs/b.html", "docs/c.txt", "-f", "two.idx", "-v", "0"}, dir.path()).status, 0);
  ProcessResult merge = run_kwestix({"-M", "one.idx", "two.idx", "merged.idx", "-v", "0"}, dir.path());
  ASSERT_EQ(merge.status, 0) << merge.err;

  for (const char* query :
       {"apple", "banana", "cherry", "date", "shared", "apple or date", "banana and cherry", "not apple", "ch*"}) {
    std::set<std::string> expected = hits(dir.path(), query, "one.idx");
    std::set<std::string> second = hits(dir.path(), query, "two.idx");
    expected.insert(second.begin(), second.end());
    EXPECT_EQ(hits(dir.path(), query, "merged.idx"), expected) << query;
  }
  EXPECT_EQ(hits(dir.path(), "shared", "merged.idx").size(), 3u);
  ProcessResult decoded = run_kwestix({"-D", "merged.idx"}, dir.path());
  EXPECT_EQ(decoded.status, 0);
  EXPECT_NE(decoded.out.find("\ncherry: 2 "), std::string::npos) << decoded.out;
}

TEST(MergedSearch, FilesPast127InBothInputsKeepTheirWords) {
  TempDir dir;
  for (int j = 1; j <= 130; ++j) {
    write_file(dir.file("one/f" + std::to_string(j) + ".txt"), "one" + std::to_string(j) + "\n");
    write_file(dir.file("two/f" + std::to_string(j) + ".txt"), "two" + std::to_string(j) + "\n");
  }
  ASSERT_EQ(run_kwestix({"-i", "one", "-f", "one.idx", "-v", "0"}, dir.path()).status, 0);
  ASSERT_EQ(run_kwestix({"-i", "two", "-f", "two.idx", "-v", "0"}, dir.path()).status, 0);
  ProcessResult merge = run_kwestix({"-M", "one.idx", "two.idx", "merged.idx", "-v", "0"}, dir.path());
  ASSERT_EQ(merge.status, 0) << merge.err;
  // Each file holds one word of its own, so the prefix searches find every
  // file of an input, each by its own word.
  for (const char* input : {"one", "two"}) {
    const std::set<std::string> found = hits(dir.path(), std::string(input) + "*", "merged.idx");
    EXPECT_EQ(found.size(), 130u) << input;
    EXPECT_EQ(found, hits(dir.path(), std::string(input) + "*", std::string(input) + ".idx")) << input;
  }
  // The prefix searches compare whole sets and would still pass if two files had traded words.
  // This query ties one word to its file, near the end of the second input: "two130" and its
  // newline are 7 bytes, and the title of a text file is its name.
  EXPECT_EQ(hits(dir.path(), "two130", "merged.idx"), std::set<std::string>{"two/f130.txt \"f130.txt\" 7"});
}

// A stored property value is its length's bytes, a 0 byte among them: a
// search prints all of it and a merge keeps all of it.
TEST(MergedSearch, PropertyHoldingANulByteIsPrintedAndMergedWhole) {
  TempDir dir;
  write_file(dir.file("props.conf"), "PropertyNames author\n");
  const std::string value("Ann\0Lee", 7);
  write_file(dir.file("one/a.html"), "<html><head><meta name=\"author\" content=\"" + value +
                                         "\"></head>"
                                         "<body>shared</body></html>");
  write_file(dir.file("two/b.txt"), "shared\n");
  ASSERT_EQ(run_kwestix({"-c", "props.conf", "-i", "one", "-f", "one.idx", "-v", "0"}, dir.path()).status, 0);
  ASSERT_EQ(run_kwestix({"-c", "props.conf", "-i", "two", "-f", "two.idx", "-v", "0"}, dir.path()).status, 0);
  ASSERT_EQ(run_kwestix({"-M", "one.idx", "two.idx", "merged.idx", "-v", "0"}, dir.path()).status, 0);
  for (const char* index : {"one.idx", "merged.idx"}) {
    const ProcessResult r = run_kwestix({"-w", "shared", "-f", index, "-p", "author"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" \"" + value + "\"\n"), std::string::npos) << index << ": " << hex(r.out);
  }
}

}  // namespace
}  // namespace kwest::test
