// End-to-end runs of the index mode with the real kwestix program.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "driver/engine.h"
#include "support.h"
#include "text/parser.h"

namespace kwest {
namespace {

using test::read_file;
using test::run_kwestix;
using test::run_program;
using test::TempDir;
using test::write_file;

// The running time depends on the clock; everything else must match exactly.
std::string without_running_time(const std::string& text) {
  return std::regex_replace(text, std::regex("Running time: [^\n]*\n"), "Running time: T\n");
}

// The index file's date line (the 7th line) with its LF; its length moves every offset after it.
std::string date_line(const std::string& bytes) {
  size_t at = 0;
  for (int line = 0; line < 6 && at != std::string::npos; ++line) at = bytes.find('\n', at) + 1;
  size_t end = bytes.find('\n', at);
  if (at == std::string::npos || end == std::string::npos) return std::string();
  return bytes.substr(at, end + 1 - at);
}

// Formats an offset as the index stores it, zero-padded to 16 digits: 2161 becomes
// 0000000000002161. The fixed width lets positions after the slots be computed before the slots
// are filled.
std::string field(long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%016lld", value);
  return text;
}

// Builds the string byte by byte, so a 0x00 inside a record is kept instead of ending the text.
std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text.push_back(static_cast<char>(v));
  return text;
}

const char* const kPage =
    "<html><head><title>Alpha</title></head>\n"
    "<body><h1>Beta</h1> gamma <b>delta</b> gamma</body></html>\n";
const char* const kText = "gamma zeta\n";

// The pages sit in t, below the working directory of the runs, so the index written there is not
// itself indexed.
struct Tree {
  TempDir dir;
  Tree() {
    write_file(dir.file("t/a.html"), kPage);
    write_file(dir.file("t/b.txt"), kText);
  }
};

TEST(IndexMode, IndexFileByteForByte) {
  TempDir dir;
  const std::string page =
      "<html><head><title>Alpha</title>\n"
      "<meta name=\"author\" content=\"Ann\">\n"
      "<meta name=\"price\" content=\"10\">\n"
      "</head>\n"
      "<body><h1>Beta</h1> gamma <b>delta</b> gamma</body></html>\n";
  write_file(dir.file("t/a.html"), page);
  write_file(dir.file("t/b.txt"), kText);
  write_file(dir.file("site.conf"),
             "IndexName Test pages\n"
             "MetaNames author\n"
             "PropertyNames author price\n"
             "IgnoreWords zeta\n"
             "ReplaceRules replace ^t/ /docs/\n");
  std::filesystem::create_directories(dir.file("out"));
  auto run = run_kwestix({"-i", "t", "-c", "site.conf", "-f", "out/test.idx", "-v", "0"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Indexing Data Source: \"File-System\"\n");

  // a.html is file 1 with 7 words: alpha (title, emphasis 5, bits 7), ann
  // (META author: meta id 2, bits 5), 10 (META price, a property only: meta
  // id 1, bits 5), beta (h1, emphasis 5, bits 41), gamma twice (bits 9),
  // delta (b, bits 73). b.txt is file 2 with 1 word: gamma (bits 1); zeta is
  // a stop word. Ranks: alpha and beta (ln 5 + 10) / 1 / 7 * 10000 * 5 =
  // 82920; ann, 10 and delta 16584; gamma in file 1 (ln 5 + 10) / 2 / 7 *
  // 10000 = 8292, in file 2 (ln 5 + 10) / 2 / 1 * 10000 = 58047.
  const std::string actual = read_file(dir.file("out/test.idx"));
  const std::string header =
      "# KWEST format 1.3\n# Kwestix format 1.3\n# \n# Name: Test pages\n# Saved as: test.idx\n"
      "# Counts: 6 words, 2 files\n" +
      date_line(actual) +
      "# Description: (no description)\n"
      "# Pointer: (no pointer)\n# Maintained by: (no maintainer)\n# DocumentProperties: Enabled\n"
      "# Stemming Applied: 0\n";
  const std::string alpha = "alpha:" + bytes({0x01, 0x80, 0x85, 0x87, 0x68, 0x80, 0x07, 0x80, 0x01, 0x80, 0x00});
  const std::string ann = "ann:" + bytes({0x01, 0x80, 0x81, 0x81, 0x48, 0x80, 0x05, 0x80, 0x02, 0x80, 0x00});
  const std::string beta = "beta:" + bytes({0x01, 0x80, 0x85, 0x87, 0x68, 0x80, 0x29, 0x80, 0x01, 0x80, 0x00});
  const std::string delta = "delta:" + bytes({0x01, 0x80, 0x81, 0x81, 0x48, 0x80, 0x49, 0x80, 0x01, 0x80, 0x00});
  const std::string gamma = "gamma:" + bytes({0x01, 0x80, 0xC0, 0x64, 0x80, 0x09, 0x80, 0x01, 0x80,  // file 1
                                              0x02, 0x80, 0x83, 0xC5, 0x3F, 0x80, 0x01, 0x80, 0x01, 0x80, 0x00});
  // Digits come after the letters in the default word characters.
  const std::string ten = "10:" + bytes({0x01, 0x80, 0x81, 0x81, 0x48, 0x80, 0x05, 0x80, 0x01, 0x80, 0x00});
  const std::string stop_words = "zeta \n";
  const std::string line_a = "/docs/a.html \"Alpha\" " + std::to_string(page.size()) + "\n";
  // The newest property first: price (id 3), then author (id 2); then 00 00.
  const std::string properties_a = bytes({0x03, 0x00, 0x02, 0x00, '1', '0', 0x00,  //
                                          0x02, 0x00, 0x03, 0x00, 'A', 'n', 'n', 0x00, 0x00, 0x00});
  const std::string line_b = "/docs/b.txt \"b.txt\" " + std::to_string(std::string(kText).size()) + "\n";
  const std::string no_properties = bytes({0x00, 0x00});
  const std::string meta_names = "author\"2 price\"1 \n";

  const long long records = static_cast<long long>(header.size()) + 2161;
  long long at = records;
  const long long a_at = at, b_at = (at += alpha.size() + ann.size());
  const long long d_at = (at += beta.size()), g_at = (at += delta.size()), one_at = (at += gamma.size());
  const long long stops = (at += ten.size());
  const long long list = stops + static_cast<long long>(stop_words.size());
  const long long file_b = list + static_cast<long long>(line_a.size() + properties_a.size());
  const long long offsets = file_b + static_cast<long long>(line_b.size() + no_properties.size());
  const long long metas = offsets + 33;
  std::string slots;
  for (int slot = 0; slot < 135; ++slot) {
    long long value = 0;
    if (slot == 0) value = a_at;
    if (slot == 1) value = b_at;
    if (slot == 3) value = d_at;
    if (slot == 6) value = g_at;
    if (slot == 97) value = one_at;  // '1'
    if (slot == 131) value = metas;
    if (slot == 132) value = stops;
    if (slot == 133) value = list;
    if (slot == 134) value = offsets;
    slots += field(value);
  }
  const std::string expected = header + slots + "\n" + alpha + ann + beta + delta + gamma + ten + stop_words + line_a +
                               properties_a + line_b + no_properties + field(list) + field(file_b) + "\n" + meta_names;
  EXPECT_EQ(actual, expected);
}

TEST(IndexMode, ProgressByVerbosity) {
  const std::string source = "Indexing Data Source: \"File-System\"\n";
  const std::string counts =
      "Removing very common words... no words removed.\nWriting main index... 5 unique words indexed.\n"
      "Writing file index... 2 files indexed.\nRunning time: T\nIndexing done!\n";
  const std::string checking = "\nChecking dir \"t\"...\n";
  // The columns are path, word, emphasis, rank, occurrences in the file, files holding the word,
  // words in the file, bits and meta id. For gamma in a.html the rank is (ln 5 + 10) / 2 / 5 *
  // 10000, rounded down to 11609.
  const std::string diagnostics =
      "t/a.html\talpha\t5\t116090\t1\t1\t5\t7\t1\n"
      "t/a.html\tbeta\t5\t116090\t1\t1\t5\t41\t1\n"
      "t/a.html\tdelta\t0\t23218\t1\t1\t5\t73\t1\n"
      "t/a.html\tgamma\t0\t11609\t2\t2\t5\t9\t1\n"
      "t/b.txt\tgamma\t0\t29023\t1\t2\t2\t1\t1\n"
      "t/b.txt\tzeta\t0\t58047\t1\t1\t2\t1\t1\n";
  // Level 4 prints the diagnostics in place of the per-file lines of level 3, not in addition to
  // them.
  struct Case {
    const char* verbosity;
    std::string out;
  } cases[] = {
      {"0", source},
      {"1", source + counts},
      {"2", source + checking + "\n" + counts},
      {"3", source + checking + "  a.html (5 words)\n  b.txt (2 words)\n\n" + counts},
      {"4", source + checking + "\nRemoving very common words... no words removed.\nWriting main index... " +
                diagnostics +
                "5 unique words indexed.\nWriting file index... 2 files indexed.\nRunning time: T\nIndexing done!\n"},
  };
  for (const Case& c : cases) {
    Tree tree;
    auto run = run_kwestix({"-i", "t", "-v", c.verbosity}, tree.dir.path());
    EXPECT_EQ(run.status, 0) << c.verbosity << run.err;
    EXPECT_EQ(without_running_time(run.out), c.out) << "verbosity " << c.verbosity;
  }
  // Verbosity is clamped to 4 in index mode.
  Tree tree;
  EXPECT_EQ(without_running_time(run_kwestix({"-i", "t", "-v", "9"}, tree.dir.path()).out), cases[4].out);
}

// A no-contents file's title is cut into words with one blank after it, which
// shows when the blank is a word character: the title "ace" then gives the
// word "ace " (no end character: not filed), and "ace." a second word, the blank.
TEST(IndexMode, NoContentsTitleIsCutWithABlankAfterIt) {
  TempDir dir;
  write_file(dir.file("blank.conf"), "WordCharacters abcdefghijklmnopqrstuvwxyz \nNoContents html\n");
  write_file(dir.file("t/a.html"), "<html><head><title>ace</title></head><body>unread</body></html>");
  write_file(dir.file("t/b.html"), "<html><head><title>bed.</title></head><body>unread</body></html>");
  const auto run = run_kwestix({"-c", "blank.conf", "-i", "t"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("  a.html (1 words)\n  b.html (2 words)\n"), std::string::npos) << run.out;
  const auto decoded = run_kwestix({"-D", "index.kwestix"}, dir.path());
  EXPECT_EQ(decoded.out.find("\nace"), std::string::npos) << decoded.out;
  EXPECT_NE(decoded.out.find("\nbed:"), std::string::npos) << decoded.out;
}

TEST(IndexMode, VeryCommonWordsAndNoContents) {
  Tree tree;
  write_file(tree.dir.file("common.conf"), "IgnoreLimit 100 2\nIgnoreWords beta\nNoContents .txt\n");
  // No -v is given, yet the word counts per file appear, as they do at level 3.
  auto run = run_kwestix({"-c", "common.conf", "-i", "t"}, tree.dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // beta is a stop word; b.txt is indexed by its name only (one word, "b.txt").
  // Every word has one location in two files: under 100%, none is removed.
  EXPECT_NE(run.out.find("  a.html (4 words)\n  b.txt (1 words)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("no words removed.\n"), std::string::npos) << run.out;

  // The new configuration drops NoContents, so the text of b.txt counts again and gamma is in all
  // three files, reaching 100 percent. The 4 unique words are alpha, delta, zeta and gamma, which
  // is counted although its record is left out.
  write_file(tree.dir.file("t/c.txt"), "gamma\n");
  write_file(tree.dir.file("common.conf"), "IgnoreLimit 100 2\nIgnoreWords beta\n");
  run = run_kwestix({"-c", "common.conf", "-i", "t", "-v", "1"}, tree.dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // gamma has 3 locations in 3 files: removed and listed; it joins beta in the stop words.
  EXPECT_NE(run.out.find("Removing very common words... 1 word removed.\n"
                         "1 words removed not in common words array:\ngamma, \nWriting main index... "
                         "4 unique words indexed.\n"),
            std::string::npos)
      << run.out;
  const std::string index = read_file(tree.dir.file("index.kwestix"));
  // A colon follows a word in its record, a blank follows it in the stop words line; the searches
  // tell the two apart by that.
  EXPECT_EQ(index.find("gamma:"), std::string::npos);
  EXPECT_NE(index.find("gamma "), std::string::npos);
  EXPECT_NE(index.find("beta "), std::string::npos);
}

TEST(IndexMode, EmptyRunStillWritesAnIndex) {
  TempDir dir;
  // Neither the dot file nor the missing directory adds anything to the index, and neither makes
  // the run fail.
  write_file(dir.file("empty/.hidden"), "x");
  auto run = run_kwestix({"-i", "empty", "missing", "-v", "1"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(without_running_time(run.out),
            "Indexing Data Source: \"File-System\"\nRemoving very common words... no words removed.\n"
            "Writing main index... no unique words indexed.\nWriting file index... no files indexed.\n"
            "Running time: T\nIndexing done!\n");
  const std::string index = read_file(dir.file("index.kwestix"));
  // 22 is the length of the last header line with its line feed. The 3 bytes after the slots are
  // the line feeds of the empty stop words, file offsets and meta names lines.
  const size_t header = index.find("# Stemming Applied: 0\n") + 22;
  ASSERT_EQ(index.size(), header + 2161 + 3);
  EXPECT_NE(index.find("\n# Counts: \n"), std::string::npos);
  const long long end = static_cast<long long>(header) + 2161;
  std::string slots(131 * 16, '0');
  // In slot order these are meta names, stop words, file list and file offsets. With no files the
  // list is empty, so the last two are equal.
  slots += field(end + 2) + field(end) + field(end + 1) + field(end + 1);
  EXPECT_EQ(index.substr(header), slots + "\n\n\n\n");
}

TEST(IndexMode, FailedWriteKeepsThePreviousIndex) {
  TempDir dir;
  write_file(dir.file("docs/a.txt"), "alpha\n");
  write_file(dir.file("index.kwestix"), "previous index");
  // The file-size limit makes the writes fail part way.
  auto run = run_program({"sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", KWESTIX_PATH, "-i", "docs"},
                         dir.path());
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "kwest: Couldn't write the index file \"index.kwestix\".\nkwest: File too large\n");
  EXPECT_EQ(run.out.find("Indexing done!"), std::string::npos);
  EXPECT_EQ(read_file(dir.file("index.kwestix")), "previous index");
  // Nothing is left beside it.
  auto listing = run_program({"ls", "-A", dir.path()});
  EXPECT_EQ(listing.out, "docs\nindex.kwestix\n");

  run = run_kwestix({"-i", "docs", "-f", "no/such/dir/x.idx"}, dir.path());
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "kwest: Couldn't write the index file \"no/such/dir/x.idx\".\nkwest: No such file or directory\n");
}

TEST(IndexMode, NoPathsToIndex) {
  TempDir dir;
  write_file(dir.file("empty.conf"), "IndexName nothing\n");
  // -c without -i still selects the index mode, and with no IndexDir in the file there is nothing
  // to index, which is fatal: 255, not 1.
  auto run = run_kwestix({"-c", "empty.conf"}, dir.path());
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "kwest: Specify directories or files to index.\n");
}

}  // namespace
}  // namespace kwest
