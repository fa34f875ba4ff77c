// End to end: the real kwestix indexes the sample collection, then searches
// and decodes what it wrote; damaged copies of that index are searched and
// decoded too.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "core/output.h"
#include "core/run_end.h"
#include "driver/driver.h"
#include "driver/engine.h"
#include "support.h"

namespace kwest {
namespace {

using test::run_kwestix;

// The suite builds one index and its tests only read it; damaged variants go to a second file in
// the same directory. The tests can therefore run in any order.
class SampleIndex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    index_ = dir_->file("sample.kwestix");
    // The configuration is named relative to the source directory, which is why that directory is
    // passed along; the index is written outside the sources.
    test::ProcessResult r = run_kwestix({"-c", "sample/sample.conf", "-f", index_, "-v", "0"}, KWEST_SOURCE_DIR);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() { delete dir_; }

  // Appends the index option last, so that it also closes an open list such as "-p author
  // description". Exit status 0 is expected, which a search without results gives too.
  static std::string search(std::vector<std::string> args) {
    args.insert(args.end(), {"-f", index_});
    test::ProcessResult r = run_kwestix(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  static test::TempDir* dir_;
  static std::string index_;
};

test::TempDir* SampleIndex::dir_ = nullptr;
std::string SampleIndex::index_;

// Cuts off the echoed index header. The marker has to be present: otherwise substr gets npos and
// throws out_of_range, which fails the test.
std::string answer_lines(const std::string& out) { return out.substr(out.find("# Search words:")); }

TEST_F(SampleIndex, SearchesWhatTheIndexerWrote) {
  const std::string out = search({"-w", "author=ann", "-p", "author", "description"});
  EXPECT_EQ(out.substr(0, out.find("# Counts:")),
            "# KWEST format 1.3\n# Kwestix format 1.3\n# \n# Name: Millbrook Garden Railway Club\n"
            "# Saved as: sample.kwestix\n");
  EXPECT_EQ(answer_lines(out),
            "# Search words: author = ann\n# DocProperty 1: author\n# DocProperty 2: description\n"
            "# Number of hits: 2\n"
            "1000 http://www.example.org/club/history.html \"A short history of the club\" 465 \"Ann Carter\" \"\"\n"
            "540 http://www.example.org/index.html \"Millbrook Garden Railway Club\" 795 \"Ann Carter\" "
            "\"Home page of a small garden railway club\"\n.\n");
  // A delimiter given with -d replaces the blanks and also takes away the quotes around the title.
  EXPECT_EQ(answer_lines(search({"-w", "gard*", "and", "not", "club", "-d", "|"})),
            "# Search words: gard* and not club\n# Number of hits: 1\n"
            "1000|http://www.example.org/timetable.html|Open days and timetable|541\n.\n");
  // Operators are echoed in lower case and parentheses as words of their own. The mask -t t
  // accepts words in titles, so only the page with "Garden" in its title is left.
  EXPECT_EQ(answer_lines(search({"-w", "(garden", "OR", "steam)", "-t", "t", "-m", "1"})),
            "# Search words: ( garden or steam )\n# Number of hits: 1\n"
            "1000 http://www.example.org/index.html \"Millbrook Garden Railway Club\" 795\n.\n");
}

// Every word that the decoded index lists is found by searching it, in as
// many files as its record has locations outside meta names.
TEST_F(SampleIndex, DecodedWordsAreFoundBySearching) {
  test::ProcessResult decoded = run_kwestix({"-D", index_});
  ASSERT_EQ(decoded.status, 0);
  std::istringstream lines(decoded.out);
  std::string line;
  int words = 0;
  // Matches a word followed by at least four numbers. Header lines and words with other characters
  // are passed over.
  const std::regex record("([a-z0-9]+):((?: [0-9]+){4,})");
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, record)) continue;
    std::istringstream numbers(m[2].str());
    std::vector<long> n;
    for (long v; numbers >> v;) n.push_back(v);
    int outside_meta = 0;
    // Each location is four numbers, the last being the meta name's id, where 1 means none. For
    // example "5 30 1 1 6 20 1 2" adds one. Writing i + 3 on the left keeps the unsigned size from
    // wrapping on a short list.
    for (size_t i = 0; i + 3 < n.size(); i += 4) outside_meta += n[i + 3] == 1;
    const std::string out = search({"-w", m[1].str()});
    const std::string expected =
        outside_meta ? "# Number of hits: " + std::to_string(outside_meta) + "\n" : std::string("err: no results\n");
    EXPECT_NE(out.find(expected), std::string::npos) << m[1] << "\n" << out;
    ++words;
  }
  // Without this the test would pass if the pattern matched no line at all.
  EXPECT_GT(words, 50);
  const std::string verbose = run_kwestix({"-D", index_, "-v", "4"}).out;
  EXPECT_NE(verbose.find("\nann: http://www.example.org/index.html "), std::string::npos) << verbose;
}

// The hits a search reports ("# Number of hits: N"), 0 when it reports none.
int reported_hits(const std::string& out) {
  static const std::regex kHits("# Number of hits: ([0-9]+)\n");
  std::smatch m;
  return std::regex_search(out, m, kHits) ? std::stoi(m[1].str()) : 0;
}

// A damaged index never makes a search or a decoding crash or hang, and a cut
// copy never reports more hits for one word than the whole index.
TEST_F(SampleIndex, DamagedCopiesAreReadSafely) {
  const std::string bytes = test::read_file(index_);
  const std::string copy = dir_->file("damaged.kwestix");
  int hits = 0;  // of the meta-name search, the second below
  auto run_all = [&](const std::string& damaged) {
    test::write_file(copy, damaged);
    hits = 0;
    for (std::vector<std::string> args :
         {std::vector<std::string>{"-w", "garden", "or", "cl*", "not", "steam", "-p", "author", "-f", copy},
          std::vector<std::string>{"-w", "subject=garden", "-d", "|", "-f", copy, "-v", "4"},
          std::vector<std::string>{"-D", copy, "-v", "4"}}) {
      StringOutput out;
      Engine engine(out, out, Host::kProgram);
      try {
        run_command(engine, args);
      } catch (const RunEnd&) {
      }
      if (args[1] == "subject=garden") hits = reported_hits(out.text());
    }
  };
  run_all(bytes);
  const int whole_hits = hits;
  EXPECT_GT(whole_hits, 0);
  for (size_t length = 0; length <= bytes.size(); ++length) {
    run_all(bytes.substr(0, length));
    EXPECT_LE(hits, whole_hits) << "cut at " << length;
  }
  unsigned seed = 11;
  for (int round = 0; round < 1500; ++round) {
    std::string damaged = bytes;
    for (int flips = 0; flips < 3; ++flips) {
      seed = seed * 1103515245u + 12345u;
      damaged[(seed >> 8) % damaged.size()] = static_cast<char>(seed >> 24);
    }
    run_all(damaged);
  }
}

}  // namespace
}  // namespace kwest

namespace kwest {
namespace {

// A file whose name holds double quotes is found under its own path, title
// and size, also through a merge and in a listing: its title keeps ' for ",
// and every reader splits the file line from the right.
TEST(QuotedNames, IndexSearchMergeAndDecode) {
  test::TempDir dir;
  const std::string name = "x\" 99 \"y.txt";
  test::write_file(dir.file("q/" + name), "quoted words\n");
  test::write_file(dir.file("r/plain.txt"), "quoted too\n");
  ASSERT_EQ(run_kwestix({"-i", "q", "-f", "q.idx"}, dir.path()).status, 0);
  ASSERT_EQ(run_kwestix({"-i", "r", "-f", "r.idx"}, dir.path()).status, 0);
  const std::string hit = "|q/" + name + "|x' 99 'y.txt|13";
  test::ProcessResult r = run_kwestix({"-w", "words", "-d", "|", "-f", "q.idx"}, dir.path());
  EXPECT_NE(r.out.find("1000" + hit + "\n"), std::string::npos) << r.out;

  ASSERT_EQ(run_kwestix({"-M", "q.idx", "r.idx", "q.idx", "m.idx"}, dir.path()).status, 0);
  r = run_kwestix({"-w", "quoted", "-d", "|", "-f", "m.idx"}, dir.path());
  EXPECT_NE(r.out.find("# Number of hits: 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(hit + "\n"), std::string::npos) << r.out;

  r = run_kwestix({"-D", "m.idx", "-v", "4"}, dir.path());
  EXPECT_NE(r.out.find(" q/" + name), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" q/x\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kwest
