// Index runs that write their words out to spill files, and index runs on
// several reading threads, give the same index file and the same report as
// one index run that keeps everything in memory on one thread.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support.h"

namespace kwest {
namespace {

using test::read_file;
using test::run_program;
using test::TempDir;
using test::write_file;

// Where two index files or reports part, or nothing when they are the same
// (a whole file in a failure message would say far less).
std::string difference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t from = at < 40 ? 0 : at - 40;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
         std::to_string(at) + ":\n" + a.substr(from, 80) + "\n--- and ---\n" + b.substr(from, 80);
}

// Everything but the date line and the running time, which follow the clock.
std::string without_clock(const std::string& text) {
  return std::regex_replace(text, std::regex("(# Indexed on: |Running time: )[^\n]*\n"), "$1T\n");
}

// A collection with words in every file (removed as very common), words
// that come first with emphasis in some files and without it in others,
// words under meta names and words shared by a few files; and enough words
// of their own per file (long ones alike in their first bytes, ones that
// begin with a digit) that the words fill many batches of records and the
// spill files note many places to start reading from.
void write_collection(const TempDir& dir, int files) {
  for (int i = 0; i < files; ++i) {
    std::string page = "<html><head><title>Page " + std::to_string(i % 7) + "</title>";
    page += "<meta name=\"author\" content=\"writer" + std::to_string(i % 3) + " common\"></head><body>";
    if (i % 2 == 0) page += "<b>bold" + std::to_string(i % 5) + "</b> ";
    page += "common words everywhere bold" + std::to_string(i % 5) + " and word" + std::to_string(i) + " ";
    page += "<h1>head" + std::to_string(i % 11) + "</h1> shared" + std::to_string(i / 10) + " common";
    for (int k = 0; k < 150; ++k) {
      const std::string n = std::to_string(i * 150 + k);
      page += " " + std::string(k % 3 == 0 ? "alikeinthefirstbytes" : k % 3 == 1 ? "t" : "7x") + n;
      if (k % 10 == 0) page += " few" + std::to_string((i * 150 + k) % 997);
    }
    page += "</body></html>\n";
    write_file(dir.file("t/" + std::to_string(i / 40) + "/p" + std::to_string(i) + ".html"), page);
  }
  write_file(dir.file("t/notes.txt"), "common plain text words shared1\n");
  write_file(dir.file("site.conf"), "IgnoreLimit 60 20\nMetaNames author\nPropertyNames author\n");
}

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnvironment() { ::unsetenv(name_); }

 private:
  const char* name_;
};

struct IndexRun {
  std::string report;
  std::string index;
};

// Verbosity 4 prints every location with its rank, emphasis and file count;
// at lower verbosity the records are built on several threads.
IndexRun index_collection(const TempDir& dir, const std::string& name, const std::string& verbosity,
                          const std::vector<std::string>& prefix = {}) {
  std::filesystem::create_directories(dir.file(name));
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(), {KWESTIX_PATH, "-c", "site.conf", "-i", "t", "-f", name + "/index.kwestix", "-v", verbosity});
  auto run = run_program(argv, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  return {without_clock(run.out), without_clock(read_file(dir.file(name + "/index.kwestix")))};
}

TEST(SpillFiles, ManySpillFilesGiveTheBytesOfOne) {
  TempDir dir;
  write_collection(dir, 150);
  TempDir scratch;
  for (const char* verbosity : {"4", "1"}) {
    const IndexRun whole = index_collection(dir, std::string("whole") + verbosity, verbosity);
    ASSERT_NE(whole.report.find(", common, everywhere, "), std::string::npos) << whole.report;
    ASSERT_NE(whole.index.find("writer1:"), std::string::npos);
    // One byte of word memory makes a spill file of every document, and the
    // spill files are joined into one whenever they become too many; the
    // larger limits make a few spill files of a few documents and of many.
    ScopedEnvironment tmpdir("TMPDIR", scratch.path());
    for (const char* limit : {"1", "3000", "300000"}) {
      ScopedEnvironment memory("KWEST_WORD_MEMORY", limit);
      const IndexRun spilled = index_collection(dir, std::string("spilled") + limit + "-" + verbosity, verbosity);
      EXPECT_EQ(difference(spilled.report, whole.report), "") << "limit " << limit << ", verbosity " << verbosity;
      EXPECT_EQ(difference(spilled.index, whole.index), "") << "limit " << limit << ", verbosity " << verbosity;
    }
  }
  // The private directory of the spill files is gone with them.
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST(SpillFiles, JoinedInTiersGiveTheBytesOfOne) {
  // A spill file of every document, some hundreds of them: spill files are
  // joined in tiers while the documents come, and the latest joined again
  // before the words are read side by side.
  TempDir dir;
  write_collection(dir, 700);
  TempDir scratch;
  const IndexRun whole = index_collection(dir, "whole", "1");
  ScopedEnvironment tmpdir("TMPDIR", scratch.path());
  ScopedEnvironment memory("KWEST_WORD_MEMORY", "1");
  const IndexRun spilled = index_collection(dir, "spilled", "1");
  EXPECT_EQ(difference(spilled.report, whole.report), "");
  EXPECT_EQ(difference(spilled.index, whole.index), "");
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

// Under a low limit of open files the spill files are read fewer side by
// side, with the same bytes.
TEST(SpillFiles, ALowLimitOfOpenFilesGivesTheSameBytes) {
  TempDir dir;
  write_collection(dir, 300);
  TempDir scratch;
  const IndexRun whole = index_collection(dir, "whole", "1");
  ScopedEnvironment tmpdir("TMPDIR", scratch.path());
  ScopedEnvironment memory("KWEST_WORD_MEMORY", "1");
  for (const char* limit : {"20", "32", "64"}) {
    const std::vector<std::string> limited = {"sh", "-c", std::string("ulimit -n ") + limit + " && exec \"$@\"", "sh"};
    const IndexRun spilled = index_collection(dir, std::string("limit") + limit, "1", limited);
    EXPECT_EQ(difference(spilled.index, whole.index), "") << "limit " << limit;
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST(SpillFiles, ThreadCountsGiveTheSameBytes) {
  TempDir dir;
  write_collection(dir, 150);
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 8; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  // Once with every word in memory, once in spill files: with processors to
  // spare the spill files are written on a thread of their own and joined in
  // ranges side by side.
  TempDir scratch;
  ScopedEnvironment tmpdir("TMPDIR", scratch.path());
  for (const char* limit : {"", "3000"}) {
    ScopedEnvironment memory("KWEST_WORD_MEMORY", limit);
    const std::string name = std::string("limit") + limit + "-";
    const IndexRun one = index_collection(dir, name + "cpus1", "1", {"taskset", "-c", std::to_string(cpus[0])});
    for (size_t count : {2, 4, 8}) {
      if (cpus.size() < count) continue;
      std::string list;
      for (size_t i = 0; i < count; ++i) list += (i ? "," : "") + std::to_string(cpus[i]);
      const IndexRun many = index_collection(dir, name + "cpus" + std::to_string(count), "1", {"taskset", "-c", list});
      EXPECT_EQ(difference(many.report, one.report), "") << count << " processors, limit " << limit;
      EXPECT_EQ(difference(many.index, one.index), "") << count << " processors, limit " << limit;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

}  // namespace
}  // namespace kwest
