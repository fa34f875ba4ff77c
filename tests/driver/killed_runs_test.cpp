// Index runs, merges and crawls killed outright (SIGKILL) at random moments:
// the published index is never damaged, and one complete run afterwards
// leaves no temporary of the killed ones behind and writes the bytes it
// writes anyway.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace kwest {
namespace {

using Clock = std::chrono::steady_clock;
using test::read_file;
using test::TempDir;
using test::write_file;

// Everything but the date line, which follows the clock.
std::string without_clock(const std::string& text) {
  return std::regex_replace(text, std::regex("# Indexed on: [^\n]*\n"), "# Indexed on: T\n");
}

// Documents of many words of their own, so that with one byte of word
// memory every document makes a run of its own and the runs are joined in
// tiers.
void write_documents(const std::string& directory, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    std::string page = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>shared words";
    for (int k = 0; k < 200; ++k) page += " w" + std::to_string(i) + "x" + std::to_string(k);
    page += "</body></html>\n";
    write_file(directory + "/p" + std::to_string(i) + ".html", page);
  }
}

// The environment of every run: its temporary directory, and a word memory
// of one byte, so that index runs write their words out in runs.
std::vector<std::string> environment(const std::string& tmp) {
  return {"env", "TMPDIR=" + tmp, "KWEST_WORD_MEMORY=1", KWESTIX_PATH};
}

// Runs kwestix to its end; how long it took.
Clock::duration complete_run(const std::vector<std::string>& args, const std::string& tmp, const std::string& cwd) {
  std::vector<std::string> argv = environment(tmp);
  argv.insert(argv.end(), args.begin(), args.end());
  const auto start = Clock::now();
  const test::ProcessResult run = test::run_program(argv, cwd);
  EXPECT_EQ(run.status, 0) << run.err;
  return Clock::now() - start;
}

// Starts kwestix in a process group of its own (so that the kill reaches the
// spiders it starts too) and kills the group after the pause.
void killed_run(const std::vector<std::string>& args, const std::string& tmp, const std::string& cwd,
                Clock::duration pause) {
  std::vector<std::string> argv = environment(tmp);
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> pointers;
    for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    ::execvp(pointers[0], pointers.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  std::this_thread::sleep_for(pause);
  ::kill(-pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Kills runs of the arguments at random moments of a complete run's length
// (and a little after, so that some end on their own), checking the output
// after each; what the kills left in the places, gathered.
std::string kill_at_random(int kills, const std::vector<std::string>& args, const std::string& tmp,
                           const std::string& cwd, Clock::duration length, const std::string& output,
                           const std::string& published, const std::vector<std::string>& places) {
  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto most = std::chrono::duration_cast<std::chrono::microseconds>(length * 6 / 5).count();
  std::uniform_int_distribution<long long> moment(0, std::max<long long>(most, 1));
  std::string left;
  for (int i = 0; i < kills; ++i) {
    killed_run(args, tmp, cwd, std::chrono::microseconds(moment(random)));
    EXPECT_EQ(without_clock(read_file(output)), published) << "after kill " << i;
    for (const std::string& place : places) left += test::listing(place) + ";";
  }
  return left;
}

TEST(KilledRuns, IndexRunsAndMergesLeaveNothingAfterOneCompleteRun) {
  TempDir dir;
  const std::string tmp = dir.file("tmp"), out = dir.file("out");
  std::filesystem::create_directories(tmp);
  std::filesystem::create_directories(out);
  write_documents(dir.file("docs/a"), 0, 150);
  write_documents(dir.file("docs/b"), 150, 150);

  const std::vector<std::string> index{"-i", "docs", "-f", "out/index.kwestix", "-v", "1"};
  const Clock::duration index_length = complete_run(index, tmp, dir.path());
  const std::string index_bytes = without_clock(read_file(dir.file("out/index.kwestix")));
  const std::string left =
      kill_at_random(20, index, tmp, dir.path(), index_length, dir.file("out/index.kwestix"), index_bytes, {tmp, out});
  // Killed runs remove nothing themselves: their runs were left for the next.
  EXPECT_NE(left.find("kwest-runs-"), std::string::npos) << left;
  complete_run(index, tmp, dir.path());
  EXPECT_EQ(test::listing(tmp), "");
  EXPECT_EQ(test::listing(out), "index.kwestix");
  EXPECT_EQ(without_clock(read_file(dir.file("out/index.kwestix"))), index_bytes);

  // Merges of two halves into a third file.
  complete_run({"-i", "docs/a", "-f", "a.kwestix"}, tmp, dir.path());
  complete_run({"-i", "docs/b", "-f", "b.kwestix"}, tmp, dir.path());
  const std::vector<std::string> merge{"-M", "a.kwestix", "b.kwestix", "out/merged.kwestix"};
  const Clock::duration merge_length = complete_run(merge, tmp, dir.path());
  const std::string merged_bytes = without_clock(read_file(dir.file("out/merged.kwestix")));
  kill_at_random(15, merge, tmp, dir.path(), merge_length, dir.file("out/merged.kwestix"), merged_bytes, {tmp, out});
  complete_run(merge, tmp, dir.path());
  EXPECT_EQ(test::listing(tmp), "");
  EXPECT_EQ(test::listing(out), "index.kwestix,merged.kwestix");
  EXPECT_EQ(without_clock(read_file(dir.file("out/merged.kwestix"))), merged_bytes);
}

TEST(KilledRuns, RunsSideBySideKeepEachOthersTemporaries) {
  // A long index run writes its words out in runs while short index runs and
  // merges into the same directory, with the same temporary directory,
  // start (and so sweep both places) and end beside it.
  TempDir dir;
  const std::string tmp = dir.file("tmp"), out = dir.file("out");
  std::filesystem::create_directories(tmp);
  std::filesystem::create_directories(out);
  write_documents(dir.file("docs"), 0, 400);
  write_documents(dir.file("small"), 400, 2);
  const std::vector<std::string> index{"-i", "docs", "-f", "out/index.kwestix"};
  complete_run(index, tmp, dir.path());
  const std::string index_bytes = without_clock(read_file(dir.file("out/index.kwestix")));
  complete_run({"-i", "small", "-f", "small.kwestix"}, tmp, dir.path());

  std::atomic<bool> done{false};
  std::thread long_run([&] {
    complete_run(index, tmp, dir.path());
    done = true;
  });
  int beside = 0;
  for (; !done; ++beside) {
    complete_run({"-i", "small", "-f", "out/small.kwestix"}, tmp, dir.path());
    complete_run({"-M", "small.kwestix", "out/small.kwestix", "out/merged.kwestix"}, tmp, dir.path());
  }
  long_run.join();
  EXPECT_GT(beside, 1);
  EXPECT_EQ(without_clock(read_file(dir.file("out/index.kwestix"))), index_bytes);
  EXPECT_EQ(test::listing(tmp), "");
  EXPECT_EQ(test::listing(out), "index.kwestix,merged.kwestix,small.kwestix");
}

TEST(KilledRuns, CrawlsLeaveNothingAfterOneCompleteCrawl) {
  TempDir dir;
  const std::string tmp = dir.file("tmp"), spider_tmp = dir.file("spider-tmp");
  std::filesystem::create_directories(tmp);
  std::filesystem::create_directories(spider_tmp);
  // A site of 30 pages in a chain, each of words of its own.
  write_file(dir.file("spider/zadovozezov.id"),
             "my ($prefix, $url) = @ARGV;\n"
             "sub put { open(my $f, '>', \"$prefix.$_[0]\") or die; print $f $_[1]; close $f; }\n"
             "if ($url =~ /robots/) { put('response', \"404\\n\"); exit 0; }\n"
             "my ($n) = $url =~ /p(\\d+)[.]html/;\n"
             "put('contents', '<html><body>' . join(' ', map { \"w${n}x$_\" } 1..100) . '</body></html>');\n"
             "put('links', $n < 29 ? 'http://127.0.0.1:9/p' . ($n + 1) . \".html\\n\" : '');\n"
             "put('response', \"200\\ntext/html\\n\");\n");
  write_file(dir.file("site.conf"),
             "tmpdir " + spider_tmp + "\nspiderdirectory " + dir.file("spider") + "\ndelay 0\nmaxdepth 50\n");
  const std::vector<std::string> crawl{"-S", "http",        "-c", "site.conf", "-i", "http://127.0.0.1:9/p0.html",
                                       "-f", "site.kwestix"};
  const Clock::duration length = complete_run(crawl, tmp, dir.path());
  const std::string bytes = without_clock(read_file(dir.file("site.kwestix")));
  ASSERT_NE(bytes.find("w29x100"), std::string::npos);
  const std::string left =
      kill_at_random(10, crawl, tmp, dir.path(), length, dir.file("site.kwestix"), bytes, {tmp, spider_tmp});
  EXPECT_NE(left.find("dedovizezud."), std::string::npos) << left;
  complete_run(crawl, tmp, dir.path());
  EXPECT_EQ(test::listing(tmp), "");
  EXPECT_EQ(test::listing(spider_tmp), "");
  EXPECT_EQ(without_clock(read_file(dir.file("site.kwestix"))), bytes);
}

}  // namespace
}  // namespace kwest
