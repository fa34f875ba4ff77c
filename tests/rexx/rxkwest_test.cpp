// End-to-end tests of librxkwest.so: real REXX programs run by the regina
// interpreter call the library's functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rexx_program.h"
#include "support.h"

namespace kwest {
namespace {

using test::expect_program_completed;
using test::ProcessResult;
using test::rexx_quote;
using test::run_rexx;
using test::run_rexx_raw;
using test::TempDir;

// This uses the raw runner because the usual prelude would have loaded the functions before the
// first query.
TEST(RexxLibrary, LoadsAndUnloadsItsFunctions) {
  TempDir dir;
  // An invalid call jumps to the label just below it with the error number in rc. If the first one
  // raised nothing, control would reach the same label with rc unset, and REXX would print its
  // name, RC, instead of 40.
  const ProcessResult run = run_rexx_raw(dir,
                                         "say 'before' rxfuncquery('rxkwEmulate')\n"
                                         "call RxFuncAdd 'rxkwLoadFuncs', 'rxkwest', 'rxkwLoadFuncs'\n"
                                         "signal on syntax name load_failed\n"
                                         "x = rxkwLoadFuncs('extra')\n"
                                         "load_failed:\n"
                                         "say 'with argument' rc\n"
                                         "signal off syntax\n"
                                         "say 'load [' || rxkwLoadFuncs() || ']'\n"
                                         "say 'loaded' rxfuncquery('rxkwEmulate') rxfuncquery('rxkwUnloadFuncs')"
                                         " rxfuncquery('rxkwLoadFuncs')\n"
                                         "say 'emulate' rxkwEmulate('-S nope')\n"
                                         "signal on syntax name unload_failed\n"
                                         "x = rxkwUnloadFuncs(1)\n"
                                         "unload_failed:\n"
                                         "say 'with argument' rc\n"
                                         "signal off syntax\n"
                                         "say 'unload [' || rxkwUnloadFuncs() || ']'\n"
                                         "say 'unloaded' rxfuncquery('rxkwEmulate') rxfuncquery('rxkwLoadFuncs')\n"
                                         "say 'done'\n");
  expect_program_completed(run);
  // The function rxfuncquery gives 0 for a registered name and 1 for any other. After loading, all
  // three names are registered; unloading also removes rxkwLoadFuncs, which the program had added
  // itself through RxFuncAdd. Both calls return an empty string, hence the empty brackets.
  EXPECT_EQ(run.out,
            "before 1\n"
            "with argument 40\n"
            "load []\n"
            "loaded 0 0 0\n"
            "emulate 100\n"
            "with argument 40\n"
            "unload []\n"
            "unloaded 1 1\n"
            "done\n");
}

// A command of -S nope does no work and ends with 100 once its arguments are accepted. In the
// table 100 therefore means that the call itself was valid, and error 40 that it was refused
// before anything ran.
TEST(RexxLibrary, InvalidCallsRaiseError40) {
  const std::string long_stem(41, 's');
  // Spaces between arguments do not change them, so these two commands differ in length alone: 2 +
  // 994 + 4 = 1000 characters are refused, while 2 + 993 + 4 = 999 pass.
  const std::string too_long_command = "-S" + std::string(994, ' ') + "nope";  // 1000 characters
  const std::string longest_command = "-S" + std::string(993, ' ') + "nope";   // 999 characters
  struct Case {
    std::string call;
    std::string answer;
  };
  // Each call is REXX source text. A literal such as '09'x is a character given in hexadecimal,
  // and nothing between two commas means an omitted argument, which is refused like an empty one
  // where a mode is needed.
  const std::vector<Case> cases = {
      {"rxkwEmulate()", "error 40"},
      {"rxkwEmulate('')", "error 40"},
      {"rxkwEmulate(' '||'09'x||'0a'x)", "error 40"},
      {"rxkwEmulate(, 0)", "error 40"},
      {"rxkwEmulate('-S nope', 0, 'x', 'y')", "error 40"},
      // With two arguments only mode 0; the other modes need their target.
      {"rxkwEmulate('-S nope', 0)", "100"},
      {"rxkwEmulate('-S nope', '0 and more')", "100"},
      {"rxkwEmulate('-S nope', 1)", "error 40"},
      {"rxkwEmulate('-S nope', 2)", "error 40"},
      {"rxkwEmulate('-S nope', 9)", "error 40"},
      {"rxkwEmulate('-S nope', 5, 'x')", "error 40"},
      {"rxkwEmulate('-S nope', 'x', 'y')", "error 40"},
      {"rxkwEmulate('-S nope', '', 'y')", "error 40"},
      {"rxkwEmulate('-S nope', , 'y')", "error 40"},
      {"rxkwEmulate('-S nope', 1, '')", "error 40"},
      {"rxkwEmulate('-S nope', 1, " + rexx_quote(long_stem) + ")", "error 40"},
      {"rxkwEmulate('-S nope', 2, )", "error 40"},
      // NUL bytes would name another file or stem once passed on.
      {"rxkwEmulate('-S nope', 2, 'out'||'00'x||'.txt')", "error 40"},
      {"rxkwEmulate('-S nope', 1, 'res'||'00'x)", "error 40"},
      {"rxkwEmulate('-S nope -f a'||'00'x||'b')", "error 40"},
      // Arguments that are no option, and options with a letter as third character.
      {"rxkwEmulate('word')", "error 40"},
      {"rxkwEmulate('-S nope word')", "100"},
      {"rxkwEmulate('-l word')", "error 40"},
      {"rxkwEmulate('-ix dir')", "error 40"},
      {"rxkwEmulate('-i5')", "106"},
      {"rxkwEmulate(" + rexx_quote(too_long_command) + ")", "error 40"},
      {"rxkwEmulate(" + rexx_quote(longest_command) + ")", "100"},
  };
  std::string body;
  // Each call goes to try as a quoted string and is evaluated there, so an error 40 becomes text
  // instead of ending the program. One interpreter run can then cover the whole table, with lines
  // such as "0: error 40".
  for (size_t i = 0; i < cases.size(); ++i)
    body += "say '" + std::to_string(i) + ":' try(" + rexx_quote(cases[i].call) + ")\n";
  body += "say 'done'\n";
  TempDir dir;
  const ProcessResult run = run_rexx(dir, body);
  expect_program_completed(run);
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string line = std::to_string(i) + ": " + cases[i].answer + "\n";
    EXPECT_NE(run.out.find(line), std::string::npos) << cases[i].call << "\n" << run.out;
  }
}

// These commands end early with a number of their own and raise no REXX error, so the calls need
// no try. Mode 9 sends output to standard output, where an unexpected message would break the
// exact comparison.
TEST(RexxLibrary, NamedEndingsGiveTheirResultWithoutMessage) {
  struct Case {
    std::string command;
    std::string output;  // what the run printed before it ended
  };
  // An index run prints this line before it finds that its paths or its configuration file are
  // missing. The merges without enough files print nothing, even when -i is given as well.
  const std::string indexing = "Indexing Data Source: \"File-System\"\n";
  // An option counts as lacking its value when another option follows it directly, as -C does
  // before -m. A merge needs two inputs and an output, so "-M a out" gives 108.
  const std::vector<Case> cases = {
      {"-S nope", "100"},       {"-S HTTP", "100"},       {"-C", "101"},
      {"-w x -C -m 3", "101"},  {"-w x -t", "102"},       {"-D", "103"},
      {"-i", indexing + "106"}, {"-c", indexing + "106"}, {"-M", "108"},
      {"-M a out", "108"},      {"-i d -M a out", "108"},
  };
  std::string body;
  for (const Case& c : cases) body += "say rxkwEmulate(" + rexx_quote(c.command) + ", 9, 'x')\n";
  body += "say 'done'\n";
  TempDir dir;
  const ProcessResult run = run_rexx(dir, body);
  expect_program_completed(run);
  std::string expected;
  // The expected output joins what the run printed to its result, because say prints the number
  // after the call has returned.
  for (const Case& c : cases) expected += c.output + "\n";
  EXPECT_EQ(run.out, expected + "done\n");
}

TEST(RexxLibrary, VersionAndUsageGoToTheSelectedOutputAndTheCallGoesOn) {
  TempDir dir;
  // The options act in the order given: -V prints and the run goes on until -S or -C ends it. That
  // ending leaves the stem of mode 1 unwritten, while the file of mode 2 keeps what was printed
  // before it.
  const ProcessResult run = run_rexx(dir,
                                     "say 'mode 0' rxkwEmulate('-V -h -S nope')\n"
                                     "say 'mode 9' rxkwEmulate('-V -S nope', 9, 'ignored')\n"
                                     "say 'mode 2' rxkwEmulate('-z -V -C', 2, 'out.txt')\n"
                                     "res.0 = 'untouched'\n"
                                     "say 'mode 1' rxkwEmulate('-V -S nope', 1, 'res') res.0\n"
                                     "say 'done'\n");
  expect_program_completed(run);
  EXPECT_EQ(run.out,
            "mode 0 100\n"
            "KWESTIX 1.3\n"
            "mode 9 100\n"
            "mode 2 101\n"
            "mode 1 100 untouched\n"
            "done\n");
  const std::string file = test::read_file(dir.file("out.txt"));
  EXPECT_EQ(file.rfind("  usage: kwest [-i dir file ... ]", 0), 0u) << file;
  EXPECT_NE(file.find("\nversion: 1.3\n"), std::string::npos) << file;
  // The version line with its newline is 12 characters long. It must come last in the file, after
  // the usage text, because -V follows -z in the command.
  EXPECT_EQ(file.substr(file.size() - 12), "KWESTIX 1.3\n") << file;
}

// An empty file name is not refused as an invalid call, unlike an empty stem name in mode 1. It
// fails at opening the file, and the call returns 21 as for a directory that does not exist.
TEST(RexxLibrary, OutputFileThatCannotBeOpenedGives21) {
  TempDir dir;
  const ProcessResult run = run_rexx(dir,
                                     "say rxkwEmulate('-V', 2, 'no/such/dir/out.txt')\n"
                                     "say rxkwEmulate('-V', 2, '')\n"
                                     "say 'done'\n");
  expect_program_completed(run);
  EXPECT_EQ(run.out, "21\n21\ndone\n");
}

TEST(RexxLibrary, FatalErrorsEndTheCallAndTheInterpreterGoesOn) {
  TempDir dir;
  // The group and the bracket in this pattern are never closed, so the expression cannot be
  // compiled.
  test::write_file(dir.file("bad-rule.conf"), "ReplaceRules replace ([a-z x\n");
  std::string many_properties = "-w x -p";
  // The names p0 to p50 make 51 properties, which is more than a search accepts.
  for (int i = 0; i < 51; ++i) many_properties += " p" + std::to_string(i);
  // Each kind of fatal error is followed by a plain call or by another failing one, all in one
  // interpreter, so a process that ended with the first error would lose the lines after it.
  const ProcessResult run = run_rexx(dir,
                                     "say 'missing' rxkwEmulate('-c missing.conf', 2, 'missing.txt')\n"
                                     "say 'next' rxkwEmulate('-S nope', 9, 'x')\n"
                                     "say 'rule' rxkwEmulate('-c bad-rule.conf', 2, 'rule.txt')\n"
                                     "say 'properties' rxkwEmulate(" +
                                         rexx_quote(many_properties) +
                                         ", 1, 'res')"
                                         " res.0\n"
                                         "say 'next' rxkwEmulate('-S nope', 9, 'x')\n"
                                         "say 'done'\n");
  expect_program_completed(run);
  // The messages that start with "kwest:" reach standard output although a file or stem was
  // selected, whereas the complaint about the regular expression goes to the selected file. The
  // stem was never set, and REXX prints an unset variable as its own name, here RES.0.
  EXPECT_EQ(run.out,
            "kwest: Couldn't open the configuration file \"missing.conf\".\n"
            "missing 109\n"
            "next 100\n"
            "rule 109\n"
            "kwest: Too many properties to display.\n"
            "properties 109 RES.0\n"
            "next 100\n"
            "done\n");
  // What was written before the ending stays in the output file.
  EXPECT_EQ(test::read_file(dir.file("missing.txt")), "Indexing Data Source: \"File-System\"\n");
  EXPECT_EQ(test::read_file(dir.file("rule.txt")),
            "Indexing Data Source: \"File-System\"\nIllegal regular expression ([a-z\n");
}

// The same refused pattern is met on two paths: an index run that reads it through -c, and a
// search that reads it through -C. Both must end with 109 and give the reason in their output
// file.
TEST(RexxLibrary, RefusedPatternsEndTheCallWithTheirReason) {
  TempDir dir;
  test::write_file(dir.file("docs/a.txt"), "hello");
  test::write_file(dir.file("stacked.conf"), "FileRules filename contains a+++++++++++++++++++++++++\n");
  const ProcessResult run = run_rexx(dir,
                                     "say rxkwEmulate('-c stacked.conf -i docs', 2, 'index.txt')\n"
                                     "say rxkwEmulate('-w hello -C stacked.conf', 2, 'search.txt')\n"
                                     "say 'done'\n");
  expect_program_completed(run);
  // The first call fails, so there is no index for the search to open. Its result of 109, not the
  // 104 of a missing index, shows that the pattern is refused first.
  EXPECT_EQ(run.out, "109\n109\ndone\n");
  const std::string said =
      "Illegal regular expression a+++++++++++++++++++++++++ (a quantifier is applied to a repeated item)\n";
  EXPECT_EQ(test::read_file(dir.file("index.txt")), "Indexing Data Source: \"File-System\"\n" + said);
  EXPECT_EQ(test::read_file(dir.file("search.txt")), said);
}

TEST(RexxLibrary, BadDirectivesAreReportedAndEndNothing) {
  TempDir dir;
  test::write_file(dir.file("bad.conf"), "NoSuchDirective here\nIndexVerbose 2\nAlsoWrong\n");
  const ProcessResult run = run_rexx(dir,
                                     "say rxkwEmulate('-c bad.conf', 2, 'out.txt')\n"
                                     "say 'done'\n");
  expect_program_completed(run);
  // The run goes on after the file: here it stops at the missing paths to index.
  EXPECT_EQ(run.out, "106\ndone\n");
  EXPECT_EQ(test::read_file(dir.file("out.txt")),
            "Indexing Data Source: \"File-System\"\n"
            "Bad directive on line #1: NoSuchDirective here\n"
            "Bad directive on line #3: AlsoWrong\n");
}

// A search through the library makes its query words as an index of the
// unicode text mode made its own: in another case, without accents.
TEST(RexxLibrary, SearchesAUnicodeIndexAsItWasMade) {
  TempDir dir;
  test::write_file(dir.file("site.conf"), "TextMode unicode\n");
  // The accented letters are written as UTF-8 bytes. The query below spells the word in capitals
  // without accents, so it matches only if the page's words and the query's words are folded in
  // the same way.
  test::write_file(dir.file("docs/fr.html"), "<html><body>L\xE2\x80\x99\xC3\xA9l\xC3\xA8ve</body></html>");
  // The search gets no configuration file, so it can learn the text mode only from the index. The
  // index run sends its output to a file, which keeps its lines out of the hits printed here.
  const ProcessResult run = run_rexx(dir,
                                     "say rxkwEmulate('-c site.conf -i docs -f site.kwestix -v 0', 2, 'index.txt')\n"
                                     "say rxkwEmulate('-w ELEVE -f site.kwestix', 1, 'hits')\n"
                                     "do i = 1 to hits.0\n"
                                     "  say hits.i\n"
                                     "end\n"
                                     "say 'done'\n");
  expect_program_completed(run);
  EXPECT_NE(run.out.find("docs/fr.html"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kwest
