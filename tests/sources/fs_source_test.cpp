/*
 * Builds small directory trees, indexes them through fs_index_path and checks which files are
 * taken and in what order. What was taken is read back from the verbose output: walk sets
 * verbosity 3, captures the text and boils it down to file names and entered directories. The
 * fixture holds the output, the run tables and a temporary directory, and its rules go through the
 * configuration parser and stay in force for the rest of the test. The suffix tests at the top
 * call their functions directly, without a tree.
 */
#include "sources/fs_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>

#include "sources/fs_config.h"
#include "support.h"
#include "text/parser.h"

namespace kwest {
namespace {

using test::TempDir;
using test::write_file;

// Letter case is ignored, a leading "." or "*." in a list entry makes no difference, and only a
// suffix of the last path component counts. Matching is whole: "a.html" is not taken by "*.HTM". A
// very long suffix fails even against an identical entry, as the "verylongsuffix" row of the mixed
// list shows.
TEST(SuffixInList, Table) {
  const std::vector<std::string> html = {"html"};
  const std::vector<std::string> mixed = {".txt", "*.HTM", "verylongsuffix"};
  struct Case {
    const char* name;
    const std::vector<std::string>* list;
    bool in;
  } cases[] = {
      {"page.HTML", &html, true},
      {"README", &html, false},
      {"archive.verylongsuffix", &html, false},
      {"page.", &html, false},
      {"dir.html/README", &html, false},
      {"notes.TXT", &mixed, true},
      {"a.htm", &mixed, true},
      {"x.verylongsuffix", &mixed, false},
      {"a.html", &mixed, false},
  };
  for (const Case& c : cases) EXPECT_EQ(suffix_in_list(c.name, *c.list), c.in) << c.name;
  // An empty list means no restriction, so even a name without a suffix passes.
  EXPECT_TRUE(suffix_in_list("README", {}));
}

// Unlike suffix_in_list, this test minds letter case and is not tied to the end of the name:
// "a.htmlx" and "d.html/readme" pass, while the mixed-case "a.Html" does not.
TEST(HasHtmlSuffix, Table) {
  struct Case {
    const char* path;
    bool html;
  } cases[] = {{"a.html", true},  {"a.htm", true},   {"a.HTML", true},  {"a.htmlx", true},
               {"a.shtml", true}, {"a.SHTML", true}, {"a.Html", false}, {"a.Shtml", false},
               {"a.txt", false},  {"a.", false},     {"html", false},   {"d.html/readme", true}};
  for (const Case& c : cases) EXPECT_EQ(has_html_suffix(c.path), c.html) << c.path;
}

// Runs the walk at verbosity 3 and returns what it parsed, in order: each
// file by its name, each subdirectory entered as [path].
std::string walk(test::TestTables& run, const std::string& path) {
  // The cast holds only for run tables whose first output is a StringOutput, as in FsSourceTest.
  // Clearing first keeps the text of an earlier walk out of this result.
  static_cast<StringOutput&>(run.out).clear();
  run.settings.verbosity = 3;
  fs_index_path(run.fs_context(), path);
  std::istringstream lines(static_cast<StringOutput&>(run.out).text());
  std::string line, result;
  while (std::getline(lines, line)) {
    // In "  a.txt (no words)" the last " (" is at index 7, so 7 - 2 = 5 characters from index 2
    // give "a.txt"; searching from the end keeps names that contain " (" whole. For a directory
    // line, 10 is the 8 characters before the path plus the closing quote and colon. The
    // "Checking" lines match neither form, which is why the starting directory does not appear in
    // the result.
    if (line.rfind("  ", 0) == 0)
      result += line.substr(2, line.rfind(" (") - 2) + " ";
    else if (line.rfind("In dir \"", 0) == 0)
      result += "[" + line.substr(8, line.size() - 10) + "] ";
  }
  return result;
}

struct FsSourceTest : ::testing::Test {
  StringOutput out;
  NullOutput console;
  // Members are initialized in the order they are declared, so both outputs have to stand above
  // the tables that are built on them.
  test::TestTables run{out, console};
  TempDir dir;
  std::string root() const { return dir.path(); }
  // One configuration line, as the configuration reader hands it on.
  void rule(const std::string& line) { ASSERT_TRUE(fs_parse_config_line(run.fs_rules, line + "\n")) << line; }
};

TEST_F(FsSourceTest, OwnFilesInByteOrderThenSubdirectories) {
  for (const char* f : {"d/b.html", "d/A.html", "d/a.html", "d/a_b.html", "d/ab.html", "d/sub/z.txt", "d/Sub/y.txt",
                        "d/sub/deep/x.txt", "d/sub/m.txt"})
    write_file(root() + "/" + f, "");
  const std::string d = root() + "/d";
  // Byte order puts "A" before "a", and "." before "_" before "b", hence a.html, a_b.html,
  // ab.html. Each directory lists its own files before going down, and a subdirectory is finished,
  // "deep" included, before the walk returns.
  EXPECT_EQ(walk(run, d), "A.html a.html a_b.html ab.html b.html [" + d + "/Sub] y.txt [" + d + "/sub] m.txt z.txt [" +
                              d + "/sub/deep] x.txt ");
  // A trailing '/' is dropped once; entries are named below the path.
  EXPECT_EQ(walk(run, d + "/sub/"), "m.txt z.txt [" + d + "/sub/deep] x.txt ");
  // The message shows the path as it was given, with the slash that the entry names no longer
  // double.
  EXPECT_NE(out.text().find("\nChecking dir \"" + d + "/sub/\"...\n"), std::string::npos);
  // A file named directly.
  EXPECT_EQ(walk(run, d + "/sub/m.txt"), "m.txt ");
  EXPECT_NE(out.text().find("\nChecking file \"" + d + "/sub/m.txt\"...\n"), std::string::npos);
  // Neither a file nor a directory: nothing at all.
  EXPECT_EQ(walk(run, d + "/missing"), "");
  // The walk helper cleared the output beforehand, so an empty text proves that not even a
  // "Checking" line was written.
  EXPECT_EQ(out.text(), "");
}

TEST_F(FsSourceTest, DotNamesAreNeverTaken) {
  // The rule matches none of these names. It is there to show that dot names are also left out
  // while a filename rule is in force.
  for (const char* f : {".profile", ".cache/in.html", "keep.txt"}) write_file(root() + "/" + f, "");
  rule("FileRules filename contains zzz");
  EXPECT_EQ(walk(run, root()), "keep.txt ");
}

TEST_F(FsSourceTest, FileRulesKinds) {
  for (const char* f : {"keep.txt", "skip-name.txt", "exact.txt", "tmp/old.txt", "tmp/new.txt", "private/p.txt",
                        "private/sub/q.txt", "nested/.noindex", "nested/inner/r.txt", "other/s.txt"})
    write_file(root() + "/" + f, "");
  rule("FileRules filename contains skip-");
  rule("FileRules filename is ^exact\\.txt$");
  rule("FileRules pathname contains /tmp/old");
  rule("FileRules directory contains ^\\.noindex$");
  // This pattern matches the path of the directory itself, so "private" is never entered and
  // sub/q.txt goes with it. The .noindex rule differs: it looks at the names inside a directory,
  // dot names included, so "nested" is still announced before it is dropped.
  rule("FileRules pathname contains private$");
  const std::string r = root();
  // The directory holding .noindex is entered and found to be skipped whole.
  EXPECT_EQ(walk(run, r), "keep.txt [" + r + "/nested] [" + r + "/other] s.txt [" + r + "/tmp] new.txt ");
  // A file named directly is tested by its whole path, so the anchored rule misses it.
  EXPECT_EQ(walk(run, r + "/skip-name.txt"), "");
  EXPECT_EQ(walk(run, r + "/exact.txt"), "exact.txt ");
  EXPECT_EQ(walk(run, r + "/keep.txt"), "keep.txt ");
  // Patterns are unanchored: "filename is" matches inside the path too.
  rule("FileRules filename is keep");
  EXPECT_EQ(walk(run, r + "/keep.txt"), "");
}

TEST_F(FsSourceTest, TitleRulesApplyToHtmlTitlesOnly) {
  write_file(root() + "/page.html", "<html><head><title>Obsolete</title></head><body>x</body></html>");
  write_file(root() + "/Obsolete.txt", "");
  write_file(root() + "/Obsolete.Html", "");
  rule("FileRules title contains Obsolete");
  // Title patterns match anywhere in the title but mind letter case, so "obsolete" passes where
  // "An Obsolete page" is refused.
  EXPECT_FALSE(title_allowed(run.fs_context(), "An Obsolete page"));
  EXPECT_TRUE(title_allowed(run.fs_context(), "obsolete"));
  // page.Html's suffix does not mark HTML: its title is its name, and not tested.
  EXPECT_EQ(walk(run, root()), "Obsolete.Html Obsolete.txt ");
}

TEST_F(FsSourceTest, IndexOnlySuffixes) {
  for (const char* f : {"page.HTML", "README", "archive.verylongsuffix", "notes.txt"}) write_file(root() + "/" + f, "");
  // With no IndexOnly line every suffix is taken, and so is a name without one. Once a list exists
  // README drops out, and a second IndexOnly line widens the list instead of replacing it.
  EXPECT_EQ(walk(run, root()), "README archive.verylongsuffix notes.txt page.HTML ");
  rule("IndexOnly html");
  EXPECT_EQ(walk(run, root()), "page.HTML ");
  rule("IndexOnly .txt");
  EXPECT_EQ(walk(run, root()), "notes.txt page.HTML ");
}

TEST_F(FsSourceTest, SymbolicLinksOnlyWhenFollowed) {
  write_file(root() + "/real/a.txt", "");
  write_file(root() + "/other/b.txt", "");
  // Link targets are relative to the directory holding the link, so "loop" leads from real back to
  // the root and closes a cycle.
  ASSERT_EQ(::symlink("..", (root() + "/real/loop").c_str()), 0);
  ASSERT_EQ(::symlink("a.txt", (root() + "/real/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("../other", (root() + "/real/other").c_str()), 0);
  const std::string real = root() + "/real";
  EXPECT_EQ(walk(run, real), "a.txt ");
  EXPECT_EQ(walk(run, real + "/link.txt"), "");
  EXPECT_EQ(walk(run, real + "/other"), "");

  // Followed, every directory is walked once: the loop back to the top ends
  // where a directory comes round again.
  run.settings.follow_symlinks = true;
  // A directory that comes round again is still announced but brings no files: loop/real is the
  // starting directory, and real/other was already read as loop/other. Only directories are held
  // to one visit; link.txt is taken besides a.txt, though both are the same file.
  EXPECT_EQ(walk(run, real), "a.txt link.txt [" + real + "/loop] [" + real + "/loop/other] b.txt [" + real +
                                 "/loop/real] [" + real + "/other] ");
  EXPECT_EQ(walk(run, real + "/link.txt"), "link.txt ");
}

TEST_F(FsSourceTest, OnlyRegularFilesAreRead) {
  write_file(root() + "/a.txt", "");
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a walk that
  // opened it that way would hang instead of failing.
  ASSERT_EQ(::mkfifo((root() + "/pipe.txt").c_str(), 0600), 0);
  EXPECT_EQ(walk(run, root()), "a.txt ");
}

TEST_F(FsSourceTest, VerboseLinesByLevel) {
  write_file(root() + "/a.txt", "");
  write_file(root() + "/sub/b.txt", "");
  const std::string r = root();
  // Output does not simply grow with the level: 3 is the only level here that lists files, which
  // is why walk uses it, and 4 prints just the starting directory. At level 3 a subdirectory gets
  // an "In dir" line in place of the "Checking dir" line of level 2.
  struct Case {
    int verbosity;
    std::string text;
  } cases[] = {
      {0, ""},
      {1, ""},
      {2, "\nChecking dir \"" + r + "\"...\nChecking dir \"" + r + "/sub\"...\n"},
      {3, "\nChecking dir \"" + r + "\"...\n  a.txt (no words)\n\nIn dir \"" + r + "/sub\":\n  b.txt (no words)\n"},
      {4, "\nChecking dir \"" + r + "\"...\n"},
  };
  for (const Case& c : cases) {
    out.clear();
    run.settings.verbosity = c.verbosity;
    fs_index_path(run.fs_context(), r);
    EXPECT_EQ(out.text(), c.text) << c.verbosity;
  }
}

}  // namespace
}  // namespace kwest
