// End-to-end tests of librxkwest.so that index, search, decode and merge:
// each call must behave as a fresh kwestix run, whatever ran before it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rexx_program.h"
#include "support.h"

namespace kwest {
namespace {

using test::expect_program_completed;
using test::ProcessResult;
using test::read_file;
using test::rexx_quote;
using test::run_kwestix;
using test::run_rexx;
using test::TempDir;
using test::write_file;

// The index file without its "# Indexed on:" line, the one line that differs
// between two runs at different times.
std::string without_date(const std::string& index) {
  // The search text begins with a newline, so it matches at the start of a line only. The cut runs
  // from that newline up to the one that ends the date line, which stays: "a\n# Indexed on: x\nb"
  // becomes "a\nb". The date line must therefore end in a newline, as substr would throw on npos.
  const size_t start = index.find("\n# Indexed on: ");
  if (start == std::string::npos) return index;
  const size_t end = index.find('\n', start + 1);
  return index.substr(0, start) + index.substr(end);
}

// A small collection: two HTML pages with meta tags and a text file.
void write_collection(const TempDir& dir) {
  // Later tests depend on these words. The author tag with Smith is in this page only, and the
  // word apple is in both HTML pages but not in c.txt, which gives a search for apple two hits.
  write_file(dir.file("docs/a.html"),
             "<html><head><title>Apple page</title>"
             "<meta name=\"author\" content=\"Smith\"><meta name=\"topic\" content=\"fruit\"></head>"
             "<body><h1>Apples</h1><p>An apple pie with <b>cinnamon</b> and the apple tree.</p></body></html>\n");
  write_file(dir.file("docs/b.html"),
             "<html><head><title>Pear page</title><meta name=\"topic\" content=\"trees\"></head>"
             "<body><p>Pear trees and apple trees grow in the orchard.</p><!-- hidden remark --></body></html>\n");
  write_file(dir.file("docs/c.txt"), "Plain text about the orchard, pears and plums.\n");
}

// All three library calls run in one interpreter process, where state could pass from one to the
// next. The reference indexes come from three separate kwestix processes, which can share none.
TEST(RexxLibraryRuns, EachCallStartsFromAFreshEngine) {
  TempDir dir;
  write_collection(dir);
  // The two configurations differ in everything that a leftover state would
  // carry over: meta names (and their ids), stop words, word rules, header texts.
  write_file(dir.file("one.conf"),
             "IndexName First index\nMetaNames topic author\nPropertyNames author\n"
             "IgnoreWords the and with\nMinWordLimit 4\nUseStemming yes\n");
  write_file(dir.file("two.conf"), "IndexDescription Second\nMetaNames author\nIndexComments 0\n");

  // The third call names no configuration file, so a meta name, stop word or word rule left by
  // either call before it would show up in three.idx.
  const ProcessResult run = run_rexx(dir,
                                     "say rxkwEmulate('-c one.conf -i docs -f one.idx', 0)\n"
                                     "say rxkwEmulate('-c two.conf -i docs -f two.idx', 0)\n"
                                     "say rxkwEmulate('-i docs -f three.idx', 0)\n"
                                     "say 'done'\n");
  expect_program_completed(run);
  // Mode 0 discards the progress output, which leaves only the three results and the closing line.
  EXPECT_EQ(run.out, "0\n0\n0\ndone\n");

  // The reference runs get a directory of their own but the same relative names, because an index
  // records the file it was saved as and the paths of its documents.
  TempDir alone;
  write_collection(alone);
  write_file(alone.file("one.conf"), read_file(dir.file("one.conf")));
  write_file(alone.file("two.conf"), read_file(dir.file("two.conf")));
  ASSERT_EQ(run_kwestix({"-c", "one.conf", "-i", "docs", "-f", "one.idx"}, alone.path()).status, 0);
  ASSERT_EQ(run_kwestix({"-c", "two.conf", "-i", "docs", "-f", "two.idx"}, alone.path()).status, 0);
  ASSERT_EQ(run_kwestix({"-i", "docs", "-f", "three.idx"}, alone.path()).status, 0);
  for (const char* name : {"one.idx", "two.idx", "three.idx"}) {
    const std::string library = read_file(dir.file(name));
    // Two empty strings would compare equal below, so the library must first be shown to have
    // written something.
    ASSERT_FALSE(library.empty()) << name;
    EXPECT_EQ(without_date(library), without_date(read_file(alone.file(name)))) << name;
  }
}

TEST(RexxLibraryRuns, OutputModesCarryWhatKwestixPrints) {
  TempDir dir;
  write_collection(dir);
  // The index is made by kwestix itself, so the library calls below differ from the reference runs
  // only in how they search and decode it.
  ASSERT_EQ(run_kwestix({"-i", "docs", "-f", "site.idx", "-v", "0"}, dir.path()).status, 0);
  const std::string answer = run_kwestix({"-w", "apple", "or", "pear", "-f", "site.idx"}, dir.path()).out;
  const std::string decoded = run_kwestix({"-D", "site.idx"}, dir.path()).out;
  // An empty answer would leave the loop below no lines to expect, and the comparison would then
  // prove little.
  ASSERT_EQ(answer.rfind("# KWEST format 1.3\n", 0), 0u) << answer;

  const ProcessResult run = run_rexx(dir,
                                     "say 'stem' rxkwEmulate('-w apple or pear -f site.idx', 1, 'res')\n"
                                     "do i = 1 to res.0\n"
                                     "  say 'RES.'i'='res.i\n"
                                     "end\n"
                                     "say 'file' rxkwEmulate('-D site.idx', 2, 'decoded.txt')\n"
                                     "say 'discard' rxkwEmulate('-w apple -f site.idx')\n"
                                     "say 'done'\n");
  expect_program_completed(run);
  std::string expected = "stem 0\n";
  size_t line_count = 0;
  // Each newline closes one stem element, numbered from 1 because res.0 holds the count. An answer
  // of "x\ny\n" thus gives RES.1=x and RES.2=y, with no empty third element after the last
  // newline.
  for (size_t start = 0, end; (end = answer.find('\n', start)) != std::string::npos; start = end + 1)
    expected += "RES." + std::to_string(++line_count) + "=" + answer.substr(start, end - start) + "\n";
  expected += "file 0\ndiscard 0\ndone\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(read_file(dir.file("decoded.txt")), decoded);

  // Standard output: the same answer, before the REXX program's next line.
  const ProcessResult shown = run_rexx(dir,
                                       "say 'shown' rxkwEmulate('-w apple or pear -f site.idx', 9, 'x')\n"
                                       "say 'done'\n");
  expect_program_completed(shown);
  // The order matters too: REXX evaluates the whole say expression first, so the answer must be
  // out before the interpreter prints the line with the result.
  EXPECT_EQ(shown.out, answer + "shown 0\ndone\n");
}

// Failed calls return a number instead of raising a REXX error. A search without a usable answer
// gives 104, and so does decoding a file that is missing, while 105 is for a file that exists but
// has another format.
TEST(RexxLibraryRuns, SearchAndDecodeErrorsGive104And105) {
  TempDir dir;
  write_collection(dir);
  write_file(dir.file("not-an-index"), "just some text\n");
  ASSERT_EQ(run_kwestix({"-i", "docs", "-f", "site.idx", "-v", "0"}, dir.path()).status, 0);
  // Setting res.0 beforehand reveals whether a failed call writes to the stem. The last search
  // runs after every kind of failure above and must still find its hits; REXX prints the true
  // comparison as 1.
  const ProcessResult run = run_rexx(dir,
                                     "res.0 = 'untouched'\n"
                                     "say 'missing' rxkwEmulate('-w apple -f missing.idx', 1, 'res') res.0\n"
                                     "say 'shown' rxkwEmulate('-w apple -f missing.idx', 9, 'x')\n"
                                     "say 'version' rxkwEmulate('-V')\n"
                                     "say 'empty' rxkwEmulate('-w -f site.idx', 1, 'res') res.0\n"
                                     "say 'decode missing' rxkwEmulate('-D missing.idx', 9, 'x')\n"
                                     "say 'decode format' rxkwEmulate('-D not-an-index', 9, 'x')\n"
                                     "say 'index write' rxkwEmulate('-i docs -f no/such/dir/x.idx -v 0', 9, 'x')\n"
                                     "say 'nothing' rxkwEmulate('-i missing -f site.idx -v 0', 9, 'x')\n"
                                     "say 'next' rxkwEmulate('-w apple -f site.idx', 1, 'res') (res.0 > 0)\n"
                                     "say 'done'\n");
  expect_program_completed(run);
  // The same failed search prints its error text in mode 9 but leaves the stem alone in mode 1.
  // The version call shows nothing but its result, since a call without a mode discards its
  // output.
  EXPECT_EQ(run.out,
            "missing 104 untouched\n"
            "# KWEST format 1.3\n# Name: unknown index\nerr: could not open index file\n.\n"
            "shown 104\n"
            "version 104\n"
            "empty 104 untouched\n"
            "decode missing 104\n"
            "decode format 105\n"
            "Indexing Data Source: \"File-System\"\n"  // printed at every verbosity
            "index write 107\n"
            "Indexing Data Source: \"File-System\"\n"
            "nothing 110\n"  // site.idx is kept: the search finds what it found
            "next 0 1\n"
            "done\n");
}

// Two searches end early inside the library, one at an unknown meta name and one at an unknown
// property. The third then uses a known one of each, in the same interpreter, to show that later
// calls still work.
TEST(RexxLibraryRuns, MendedEndingsLeaveTheInterpreterRunning) {
  TempDir dir;
  write_collection(dir);
  // The author has to be both a meta name and a property: the last search below uses it in the
  // query and again after -p.
  write_file(dir.file("meta.conf"), "MetaNames author\nPropertyNames author\n");
  ASSERT_EQ(run_kwestix({"-c", "meta.conf", "-i", "docs", "-f", "site.idx", "-v", "0"}, dir.path()).status, 0);
  const std::string unknown_meta = run_kwestix({"-w", "nosuchmeta=smith", "-f", "site.idx"}, dir.path()).out;
  // The expected text is cut from kwestix's own output, starting at the error. The header lines
  // before it must not appear on standard output when the library captures the search.
  const size_t meta_error = unknown_meta.find("err: The metaName");
  ASSERT_NE(meta_error, std::string::npos) << unknown_meta;

  const ProcessResult run =
      run_rexx(dir,
               "res.0 = 'untouched'\n"
               "say 'meta' rxkwEmulate('-w nosuchmeta=smith -f site.idx', 1, 'res') res.0\n"
               "say 'property' rxkwEmulate('-w apple -f site.idx -p nosuchproperty', 2, 'p.txt')\n"
               "say 'next' rxkwEmulate('-w author=smith -f site.idx -p author', 1, 'res')\n"
               "say res.0 > 0\n"
               "say 'done'\n");
  // This requires an empty standard error, so the message about the unknown property has to come
  // through standard output, although the call selected a file.
  expect_program_completed(run);
  // The meta-name error goes to standard output even when the output is captured.
  EXPECT_EQ(run.out, unknown_meta.substr(meta_error) +
                         "meta 104 untouched\n"
                         "kwest: Unknown property name \"nosuchproperty\"\n"
                         "property 109\n"
                         "next 0\n"
                         "1\n"
                         "done\n");
}

TEST(RexxLibraryRuns, BadDirectivesDoNotStopTheIndexRun) {
  TempDir dir;
  write_collection(dir);
  // The wrong directive stands between two good ones. The index can only appear under the name
  // site.idx if the third line is still obeyed after the second was refused.
  write_file(dir.file("bad.conf"), "IndexDir docs\nNoSuchDirective here\nIndexFile site.idx\n");
  const ProcessResult run = run_rexx(dir,
                                     "say rxkwEmulate('-c bad.conf -v 1', 1, 'res')\n"
                                     "do i = 1 to res.0; say res.i; end\n"
                                     "say 'done'\n");
  expect_program_completed(run);
  // Searching backwards from position 0 tests only how the output begins. The leading 0 is the
  // result of the call, which is said before the loop prints the captured lines.
  EXPECT_EQ(run.out.rfind("0\nIndexing Data Source: \"File-System\"\n"
                          "Bad directive on line #2: NoSuchDirective here\n",
                          0),
            0u)
      << run.out;
  EXPECT_NE(run.out.find("Indexing done!\n"), std::string::npos) << run.out;
  EXPECT_TRUE(test::file_exists(dir.file("site.idx")));
}

// The command holds both paths to index and a merge. The library has to settle this as kwestix
// does, so its index and its progress are compared with those of a kwestix run of the same
// command.
TEST(RexxLibraryRuns, IndexDirWithMergeMerges) {
  TempDir dir;
  write_collection(dir);
  ASSERT_EQ(run_kwestix({"-i", "docs/a.html", "-f", "a.idx", "-v", "0"}, dir.path()).status, 0);
  ASSERT_EQ(run_kwestix({"-i", "docs/b.html", "docs/c.txt", "-f", "b.idx", "-v", "0"}, dir.path()).status, 0);
  // The same output name both times: the header names the file it was saved as.
  const ProcessResult alone = run_kwestix({"-i", "docs", "-M", "a.idx", "b.idx", "out.idx"}, dir.path());
  ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
  // The rename also saves the reference from the library run, which writes out.idx in the same
  // directory; otherwise the new index would be compared with itself.
  ASSERT_EQ(std::rename(dir.file("out.idx").c_str(), dir.file("alone.idx").c_str()), 0);

  const ProcessResult run = run_rexx(dir,
                                     "say rxkwEmulate('-i docs -M a.idx b.idx out.idx', 2, 'progress.txt')\n"
                                     "say 'done'\n");
  expect_program_completed(run);
  EXPECT_EQ(run.out, "0\ndone\n");
  EXPECT_EQ(without_date(read_file(dir.file("out.idx"))), without_date(read_file(dir.file("alone.idx"))));
  EXPECT_EQ(read_file(dir.file("progress.txt")), alone.out);
}

TEST(RexxLibraryRuns, TheShippedExampleRuns) {
  TempDir dir;
  write_collection(dir);
  // The script comes from the source tree and is not written by run_rexx, so the library path has
  // to be set here again. Its status and standard error are checked one by one below, since
  // expect_program_completed would also ask for a line saying done.
  const ProcessResult run =
      test::run_program({"/usr/bin/env", std::string("LD_LIBRARY_PATH=") + RXKWEST_DIR, REGINA_PATH,
                         std::string(KWEST_SOURCE_DIR) + "/examples/search.rexx", "docs", "apple"},
                        dir.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  // The two hits are a.html and b.html, as c.txt does not contain the word apple.
  EXPECT_NE(run.out.find("2 hit(s)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Apple page (docs/a.html,"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kwest
