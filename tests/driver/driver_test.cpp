/*
 * Checks how configuration files combine with the command line, and how a running time is worded.
 * The fixture writes small files into a temporary directory, parses an argument list and passes
 * the resulting command to read_config_files. Tests then look at the engine's settings, meta names
 * and source rules, and at the collected output. Each run gets a new engine, but the output is
 * shared by the runs of a test and grows until it is cleared.
 */
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_end.h"
#include "driver/engine.h"
#include "support.h"

namespace kwest {
namespace {

using test::joined;

class ReadConfigFiles : public ::testing::Test {
 protected:
  // Parses the arguments (files named a, b, ... live in the test's directory)
  // and reads the configuration list the way the modes do.
  void run(std::vector<std::string> args, Host host = Host::kProgram) {
    // Any one-letter argument from a to e becomes a path, whatever option it belongs to. Query
    // words in these tests therefore use other letters, such as x.
    for (std::string& a : args)
      if (a.size() == 1 && a[0] >= 'a' && a[0] <= 'e') a = dir.file(a);
    // Kept in the fixture, not in a local variable, so that a test can still inspect the settings
    // after RunEnd has left run().
    engine = std::make_unique<Engine>(out, out, host);
    const CommandLine command = parse_command_line(*engine, args);
    read_config_files(*engine, command);
  }
  test::TempDir dir;
  StringOutput out;
  // Declared after out, so it is destroyed first and the output outlives the engine that was given
  // it.
  std::unique_ptr<Engine> engine;
};

TEST_F(ReadConfigFiles, PathsAndIndexFilesCarryFromFileToFile) {
  test::write_file(dir.file("a"), "IndexDir /a1 /a2\nIndexFile a.idx\n");
  test::write_file(dir.file("b"), "IndexDir /b\nIndexFile b.idx\nIndexName from-b\n");
  // Both files name paths and an index file, and for these the first file wins: /b is not appended
  // to /a1 and /a2.
  run({"-c", "a", "b"});
  EXPECT_EQ(joined(engine->settings.index_dirs), "/a1,/a2");
  EXPECT_EQ(joined(engine->settings.index_files), "a.idx");
  EXPECT_EQ(engine->settings.index_name, "from-b");  // single values: the later file wins
  // Paths and index files from the command line come before those of every configuration file.
  run({"-i", "dir", "-f", "out", "-c", "a", "b"});
  EXPECT_EQ(joined(engine->settings.index_dirs), "dir");
  EXPECT_EQ(joined(engine->settings.index_files), "out");
  // Search mode adds configured index files after the default name.
  run({"-w", "x", "-C", "b"});
  EXPECT_EQ(joined(engine->settings.index_dirs), "/b");
}

TEST_F(ReadConfigFiles, MetaIdsAndVerbosityAcrossFiles) {
  test::write_file(dir.file("a"), "MetaNames author title\nIndexReport 2\n");
  test::write_file(dir.file("b"), "PropertyNames author date\n");
  run({"-v", "1", "-c", "a", "b"});
  const MetaNames& names = engine->meta_names;
  ASSERT_EQ(names.entries().size(), 3u);
  // Ids follow the order of first appearance: author 2, title 3, date 4. Naming author again under
  // PropertyNames marks the existing entry as a property and uses up no id.
  EXPECT_EQ(names.find("author")->id, 2);
  EXPECT_TRUE(names.find("author")->is_property);
  EXPECT_FALSE(names.find("author")->property_only);
  EXPECT_EQ(names.find("date")->id, 4);  // one counter for the whole run
  // The -v on the command line holds against IndexReport 2 in the file.
  EXPECT_EQ(engine->settings.verbosity, 1);
}

TEST_F(ReadConfigFiles, BadDirectivesEndTheProgramAfterTheFile) {
  test::write_file(dir.file("a"), "bogus\nIndexName read-anyway\n");
  test::write_file(dir.file("b"), "IndexAdmin never-read\n");
  try {
    run({"-c", "a", "b"});
    ADD_FAILURE();
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.status(), 1);
    EXPECT_FALSE(end.fatal());
  }
  EXPECT_EQ(out.text(), "Bad directive on line #1: bogus\n");
  // The rest of the faulty file was still read, but the run ended before the next file, so
  // index_admin stays empty.
  EXPECT_EQ(engine->settings.index_name, "read-anyway");
  EXPECT_EQ(engine->settings.index_admin, "");
  // The library reports the line and goes on.
  out.clear();
  run({"-c", "a", "b"}, Host::kLibrary);
  EXPECT_EQ(out.text(), "Bad directive on line #1: bogus\n");
  EXPECT_EQ(engine->settings.index_admin, "never-read");
}

// The same file is read under both sources; each accepts one of its lines and reports the other.
// The library host is used because the program would end at the bad line.
TEST_F(ReadConfigFiles, LinesGoToTheSelectedSource) {
  test::write_file(dir.file("a"), "maxdepth 2\nIndexOnly html\n");
  run({"-S", "http", "-c", "a"}, Host::kLibrary);
  EXPECT_EQ(engine->http.maxdepth, 2);
  EXPECT_TRUE(engine->fs_rules.index_only.empty());
  EXPECT_EQ(out.text(), "Bad directive on line #2: IndexOnly html\n");
  out.clear();
  run({"-c", "a"}, Host::kLibrary);
  // The 2 from the first run is gone with its engine; 5 is the value when no accepted line sets
  // it.
  EXPECT_EQ(engine->http.maxdepth, 5);
  EXPECT_EQ(joined(engine->fs_rules.index_only), "html");
  EXPECT_EQ(out.text(), "Bad directive on line #1: maxdepth 2\n");
}

TEST(RunningTime, Text) {
  struct Case {
    long long seconds;
    const char* text;
  };
  // A part that is zero is left out, and a value of one takes the singular. Minutes are not turned
  // into hours: 3725 = 62 * 60 + 5.
  const Case cases[] = {
      {0, "Running time: Less than a second.\n"},
      {1, "Running time: 1 second.\n"},
      {59, "Running time: 59 seconds.\n"},
      {60, "Running time: 1 minute.\n"},
      {61, "Running time: 1 minute, 1 second.\n"},
      {120, "Running time: 2 minutes.\n"},
      {3725, "Running time: 62 minutes, 5 seconds.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(running_time_text(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace kwest
