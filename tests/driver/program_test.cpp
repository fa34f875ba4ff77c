// The kwestix program as a shell sees it: output, standard error and exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/engine.h"
#include "support.h"

namespace kwest {
namespace {

using test::run_kwestix;

// Runs the built program with given arguments and checks its exit status, standard output and
// standard error. The expected usage text comes from print_usage, called in this process with a
// string as output, so rewording the usage needs no change here. Tests that need files pass a
// temporary directory as the working directory, where relative names are looked up.
std::string usage_text() {
  StringOutput out;
  Engine engine(out, out, Host::kProgram);
  print_usage(engine);
  return out.text();
}

TEST(Program, UsageVersionAndFatalStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::string usage = usage_text();
  // Status 0 goes with text that was asked for, 1 with usage shown for arguments that cannot be
  // run, and 255 with a fatal error, which leaves standard output empty.
  const Case cases[] = {
      {{}, 1, usage, ""},
      {{"index"}, 1, usage, ""},
      {{"-ix"}, 1, usage, ""},
      {{"-w", "a", "-h"}, 1, usage, ""},
      {{"-V"}, 0, "KWESTIX 1.3.1a\n", ""},
      {{"-l", "-V", "-bogus"}, 0, "KWESTIX 1.3.1a\n", ""},
      // The long options: the usage text asked for is no error.
      {{"--help"}, 0, usage, ""},
      {{"-w", "a", "--help", "-bogus"}, 0, usage, ""},
      {{"--version"}, 0, "KWESTIX 1.3.1a\n", ""},
      {{"--verbose"}, 1, usage, ""},
      {{"--"}, 1, usage, ""},
      {{"-S", "HTTP"}, 255, "", "kwest: Unknown -S option \"HTTP\"\n"},
      {{"-w", "x", "-t"}, 255, "", "kwest: Specify tag fields (HBtheca).\n"},
      {{"-C"}, 255, "", "kwest: Specifiy the configuration file.\n"},
      {{"-w", "x", "-C", "/nonexistent/k.conf"},
       255,
       "",
       "kwest: Couldn't open the configuration file \"/nonexistent/k.conf\".\n"},
  };
  for (const Case& c : cases) {
    // Brackets keep argument boundaries visible in a failure: the row -w, a, -h reads [-w][a][-h].
    std::string label;
    for (const std::string& a : c.args) label += "[" + a + "]";
    const test::ProcessResult r = run_kwestix(c.args);
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, c.err) << label;
  }
}

TEST(Program, ConfigurationEndings) {
  test::TempDir dir;
  test::write_file(dir.file("bad.conf"), "IndexDir docs\nbogus\n");
  // The second line is bad too: had reading gone on, its message would break the exact comparison
  // below.
  test::write_file(dir.file("regex.conf"), "ReplaceRules replace ( x\nbogus\n");
  test::ProcessResult r = run_kwestix({"-c", "bad.conf"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Indexing Data Source: \"File-System\"\nBad directive on line #2: bogus\n");
  EXPECT_EQ(r.err, "");
  // An illegal pattern ends the reading at once, as a failure.
  r = run_kwestix({"-c", "regex.conf"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Indexing Data Source: \"File-System\"\nIllegal regular expression (\n");
  EXPECT_EQ(r.err, "");
}

TEST(Program, IndexModeReadsOnlyTheDashCList) {
  test::TempDir dir;
  // -C belongs to searching: an index run does not even open the file.
  const test::ProcessResult r = run_kwestix({"-i", "nothing-here", "-C", "missing.conf"}, dir.path());
  const std::string first = "Indexing Data Source: \"File-System\"\n";
  // Only the beginning is compared, and substr shortens its count when the output is shorter, so
  // too little output fails without throwing.
  EXPECT_EQ(r.out.substr(0, first.size()), first);
  EXPECT_EQ(r.err.find("configuration file"), std::string::npos) << r.err;
  const test::ProcessResult http = run_kwestix({"-S", "http", "-c", "missing.conf"}, dir.path());
  EXPECT_EQ(http.status, 255);
  // The data source line is already out when the missing -c file ends the run.
  EXPECT_EQ(http.out, "Indexing Data Source: \"HTTP-Crawler\"\n");
  EXPECT_EQ(http.err, "kwest: Couldn't open the configuration file \"missing.conf\".\n");
}

}  // namespace
}  // namespace kwest
