// Runs of the real kwestix program on a bad night: disks that refuse writes,
// index files that are no regular files, and runs ended by a signal. Every
// one ends promptly, says why, and leaves nothing behind and no index changed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace kwest {
namespace {

using test::run_kwestix;
using test::TempDir;

// Documents whose index is some hundreds of kilobytes.
void write_documents(const std::string& directory, int count) {
  for (int i = 0; i < count; ++i) {
    std::string text;
    for (int w = 0; w < 40; ++w) text += "w" + std::to_string(i * 40 + w) + " ";
    test::write_file(directory + "/f" + std::to_string(i) + ".txt", text);
  }
}

// Runs kwestix under a shell's ulimit options (such as "-f 16", files of at
// most 16 KB: a write past that fails with EFBIG as a full disk fails with
// ENOSPC) and with TMPDIR set to `tmp`.
test::ProcessResult run_limited(const std::string& limits, const std::vector<std::string>& args, const std::string& cwd,
                                const std::string& tmp = P_tmpdir) {
  std::vector<std::string> argv{
      "bash", "-c", "trap '' XFSZ; ulimit " + limits + "; TMPDIR=" + tmp + " exec \"$0\" \"$@\"", KWESTIX_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_program(argv, cwd);
}

std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BadNight, ARunThatIndexedNothingKeepsThePublishedIndex) {
  TempDir dir;
  test::write_file(dir.file("docs/a.txt"), "hello");
  ASSERT_EQ(run_kwestix({"-i", "docs", "-f", "good.idx"}, dir.path()).status, 0);
  const std::string good = test::read_file(dir.file("good.idx"));
  test::ProcessResult r = run_kwestix({"-i", "missing", "-f", "good.idx"}, dir.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "kwest: No file was indexed: the index file \"good.idx\" is left as it was.\n");
  EXPECT_EQ(r.out.find("Indexing done!"), std::string::npos) << r.out;
  EXPECT_EQ(test::read_file(dir.file("good.idx")), good);
  EXPECT_EQ(test::joined(entries(dir.path())), "docs,good.idx");
  // A file that is no index is not protected, and a new target gets the empty index.
  test::write_file(dir.file("other"), "not an index");
  EXPECT_EQ(run_kwestix({"-i", "missing", "-f", "other"}, dir.path()).status, 0);
  EXPECT_EQ(run_kwestix({"-i", "missing", "-f", "new.idx"}, dir.path()).status, 0);
  EXPECT_EQ(test::read_file(dir.file("new.idx")).substr(0, 19), "# KWEST format 1.3\n");
}

TEST(BadNight, ModesAndLinksSurviveRebuildsAndMerges) {
  TempDir dir;
  test::write_file(dir.file("docs/a.txt"), "hello");
  test::write_file(dir.file("private/site.idx"), "");
  ASSERT_EQ(::chmod(dir.file("private/site.idx").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("private/site.idx", dir.file("site.idx").c_str()), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-i", "docs", "-f", "site.idx"}, {"-M", "site.idx", "site.idx", "site.idx"}}) {
    ASSERT_EQ(run_kwestix(args, dir.path()).status, 0) << args[0];
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("site.idx").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << args[0];
    ASSERT_EQ(::stat(dir.file("site.idx").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << args[0];
    EXPECT_EQ(test::joined(entries(dir.file("private"))), "site.idx") << args[0];
  }
  EXPECT_NE(run_kwestix({"-w", "hello", "-f", "site.idx"}, dir.path()).out.find("# Number of hits: 1\n"),
            std::string::npos);
}

TEST(BadNight, WriteFailuresGiveTheSystemsReason) {
  TempDir dir;
  write_documents(dir.file("docs"), 200);
  const std::string long_name(NAME_MAX + 1, 'n');
  test::ProcessResult r = run_kwestix({"-i", "docs", "-f", long_name}, dir.path());
  EXPECT_EQ(r.err, "kwest: Couldn't write the index file \"" + long_name + "\".\nkwest: File name too long\n");

  // A merge names its output and the reason; nothing is left beside it.
  ASSERT_EQ(run_kwestix({"-i", "docs", "-f", "a.idx"}, dir.path()).status, 0);
  r = run_limited("-f 16", {"-M", "a.idx", "a.idx", "a.idx", "out.idx"}, dir.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "kwest: Couldn't write the merged index file \"out.idx\".\nkwest: File too large\n");
  EXPECT_EQ(test::joined(entries(dir.path())), "a.idx,docs");

  // An index run whose words go to spill files names the spill file and the reason, and leaves none behind.
  std::filesystem::create_directory(dir.file("tmp"));
  ::setenv("KWEST_WORD_MEMORY", "1", 1);
  r = run_limited("-f 16", {"-i", "docs", "-f", "b.idx", "-v", "0"}, dir.path(), dir.file("tmp"));
  ::unsetenv("KWEST_WORD_MEMORY");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err.rfind("kwest: Couldn't write the temporary file \"" + dir.file("tmp") + "/kwest-runs-", 0), 0u)
      << r.err;
  EXPECT_TRUE(r.err.ends_with("\".\nkwest: File too large\n")) << r.err;
  EXPECT_TRUE(entries(dir.file("tmp")).empty());
  EXPECT_EQ(test::joined(entries(dir.path())), "a.idx,docs,tmp");
}

TEST(BadNight, HostilePatternsEndAtOnceWithBoundedMemory) {
  TempDir dir;
  test::write_file(dir.file("docs/a.txt"), "hello");
  const std::string stacked = "a" + std::string(25, '+');
  const std::string said = "Illegal regular expression " + stacked + " (a quantifier is applied to a repeated item)\n";
  const std::string nested = "(a{0,255}){0,255}";
  const std::string backref = "^((a*)*)*\\1\\2b$";
  test::write_file(dir.file("files.conf"), "FileRules filename contains " + stacked + "\n");
  test::write_file(dir.file("replace.conf"), "ReplaceRules replace " + nested + " x\n");
  test::write_file(dir.file("backref.conf"), "ReplaceRules replace " + backref + " x\n");
  const std::string indexing = "Indexing Data Source: \"File-System\"\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"-c", "files.conf", "-i", "docs"}, indexing + said},
      {{"-w", "hello", "-C", "files.conf"}, said},
      {{"-c", "replace.conf", "-i", "docs"},
       indexing + "Illegal regular expression " + nested + " (repetition bounds multiply past 1000)\n"},
      {{"-w", "hello", "-C", "backref.conf"},
       "Illegal regular expression " + backref + " (back references are not allowed)\n"},
  };
  for (const Case& c : cases) {
    // 300 MB of address space: the stacked pattern alone took 721 MB to compile.
    const test::ProcessResult r = run_limited("-v 300000", c.args, dir.path());
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, "") << c.args[1];
  }
}

// A damaged index (a copy cut short, a header overwritten, a word record
// broken) is never merged as if it held less: the merge names it and leaves
// its output as it was, and a decode prints what it can read, then ends
// with the error.
TEST(BadNight, DamagedIndexesAreRefusedByName) {
  TempDir dir;
  test::write_file(dir.file("docs/a.txt"), "hello world");
  test::write_file(dir.file("docs/b.txt"), "apple world");
  ASSERT_EQ(run_kwestix({"-i", "docs", "-f", "good.idx"}, dir.path()).status, 0);
  const std::string good = test::read_file(dir.file("good.idx"));
  std::string zeroed = good, broken = good;
  zeroed.replace(20, 40, std::string(40, '\0'));
  broken[broken.find("hello:") + 5] = 'X';
  const struct {
    std::string bytes, damage;
  } cases[] = {
      {good.substr(0, good.size() / 2), "is cut short"},
      {good.substr(0, good.size() - 1), "is cut short"},
      {zeroed, "has a damaged header"},
      {broken, "has damaged word records"},
  };
  for (const auto& c : cases) {
    test::write_file(dir.file("bad.idx"), c.bytes);
    test::write_file(dir.file("out.idx"), "the old merge");
    for (const std::vector<std::string>& inputs :
         {std::vector<std::string>{"good.idx", "bad.idx"}, std::vector<std::string>{"bad.idx", "good.idx"}}) {
      const test::ProcessResult merge = run_kwestix({"-M", inputs[0], inputs[1], "out.idx"}, dir.path());
      EXPECT_EQ(merge.status, 255) << c.damage;
      EXPECT_EQ(merge.err, "kwest: \"bad.idx\" " + c.damage + ".\n") << c.damage;
      EXPECT_EQ(test::read_file(dir.file("out.idx")), "the old merge") << c.damage;
    }
    const test::ProcessResult decode = run_kwestix({"-D", "bad.idx"}, dir.path());
    EXPECT_EQ(decode.status, 255) << c.damage;
    EXPECT_EQ(decode.err, "kwest: \"bad.idx\" " + c.damage + ".\n") << c.damage;
    EXPECT_NE(decode.out.find("# KWEST format 1.3"), std::string::npos) << c.damage;
  }
  EXPECT_EQ(run_kwestix({"-D", "good.idx"}, dir.path()).status, 0);
  EXPECT_EQ(run_kwestix({"-M", "good.idx", "good.idx", "out.idx"}, dir.path()).status, 0);
}

TEST(BadNight, IndexFilesThatAreNoRegularFilesEndAtOnce) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(socket_fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir.file("sock");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  test::write_file(dir.file("docs/a.txt"), "hello");
  ASSERT_EQ(run_kwestix({"-i", "docs", "-f", "good.idx"}, dir.path()).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-D", "fifo"}, "kwest: \"fifo\" has an unknown format.\n"},
      {{"-D", "docs"}, "kwest: \"docs\" has an unknown format.\n"},
      {{"-M", "fifo", "good.idx", "out.idx"}, "kwest: \"fifo\" has an unknown format.\n"},
      {{"-M", "good.idx", "fifo", "out.idx"}, "kwest: \"fifo\" has an unknown format.\n"},
      {{"-D", "sock"}, "kwest: \"sock\" has an unknown format.\n"},
      {{"-M", "good.idx", "sock", "out.idx"}, "kwest: \"sock\" has an unknown format.\n"},
  };
  for (const Case& c : cases) {
    const test::ProcessResult r = run_kwestix(c.args, dir.path());
    EXPECT_EQ(r.status, 255) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
  }
  for (const char* name : {"fifo", "sock"}) {
    const test::ProcessResult search = run_kwestix({"-w", "hello", "-f", name}, dir.path());
    EXPECT_EQ(search.out, "# KWEST format 1.3\nerr: the index file format is unknown\n.\n") << name;
  }
  ::close(socket_fd);
}

// A kwestix run in a process group of its own, so that a signal reaches it
// and every child it started, as a terminal's interrupt does.
class Started {
 public:
  Started(const std::vector<std::string>& args, const std::string& cwd, const std::string& tmp = P_tmpdir) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::setenv("TMPDIR", tmp.c_str(), 1);
      if (::chdir(cwd.c_str()) != 0) ::_exit(127);
      std::vector<char*> argv{const_cast<char*>(KWESTIX_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
  }
  // Signals the group (as a terminal does) or the run alone (as kill(1) or a
  // service manager may), and gives the run's wait status.
  enum Whom { kGroup, kRunAlone };
  int end_with(int signal_number, Whom whom = kGroup) {
    ::kill(whom == kGroup ? -pid_ : pid_, signal_number);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return status;
  }
  bool running() {
    int status = 0;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

// Waits until the directory holds an entry, or the run ends.
bool appears(const std::string& directory, Started& run) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!entries(directory).empty()) return true;
    if (!run.running()) return false;
  }
  return false;
}

// True while the process runs (an ended one that nobody has reaped yet does not).
bool running(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t state = stat.rfind(')');
  return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] != 'Z';
}

// The spider ends with the run: left running, it would go on writing into
// a directory that is gone and hold the crawl's output open.
TEST(BadNight, SignalsRemoveWhatTheRunMade) {
  TempDir dir;
  // A crawl whose spider never answers: the spider's private directory stays
  // until the signal comes.
  std::filesystem::create_directory(dir.file("tmp"));
  const std::string pid_file = dir.file("spider.pid");
  test::write_file(dir.file("spider/zadovozezov.id"), "open(my $f, '>', '" + pid_file +
                                                          ".new') or die; print $f $$; close $f;\n"
                                                          "rename('" +
                                                          pid_file + ".new', '" + pid_file + "');\nsleep 30;\n");
  test::write_file(dir.file("site.conf"),
                   "tmpdir " + dir.file("tmp") + "\nspiderdirectory " + dir.file("spider") + "\n");
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    std::filesystem::remove(pid_file);
    Started crawl({"-S", "http", "-c", "site.conf", "-i", "http://127.0.0.1:9/"}, dir.path());
    ASSERT_TRUE(appears(dir.file("tmp"), crawl));
    for (int i = 0; i < 500 && !std::filesystem::exists(pid_file); ++i) ::usleep(10000);
    ASSERT_TRUE(std::filesystem::exists(pid_file)) << signal_number;
    const pid_t spider = static_cast<pid_t>(std::stol(test::read_file(pid_file)));
    // The signal reaches the run alone: the run itself ends its spider.
    const int status = crawl.end_with(signal_number, Started::kRunAlone);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
    EXPECT_TRUE(entries(dir.file("tmp")).empty()) << signal_number;
    bool spider_gone = false;
    for (int i = 0; i < 300 && !spider_gone; ++i) {
      spider_gone = !running(spider);
      if (!spider_gone) ::usleep(10000);
    }
    EXPECT_TRUE(spider_gone) << signal_number;
  }
}

// An index run whose words went out to spill files: a crawl whose spider
// serves two pages (the second starts a spill file of the first's words) and
// then never answers, while the spill files' private directory is there.
TEST(BadNight, SignalsRemoveTheSpillFilesOfTheWords) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("tmp"));
  std::filesystem::create_directory(dir.file("spider-tmp"));
  test::write_file(dir.file("spider/zadovozezov.id"),
                   "my ($prefix, $url) = @ARGV;\n"
                   "sub put { open(my $f, '>', \"$prefix.$_[0]\") or die; print $f $_[1]; close $f; }\n"
                   "if ($url =~ /robots/) { put('response', \"404\\n\"); exit 0; }\n"
                   "sleep 30 if $url =~ /b[.]html/;\n"
                   "my $next = $url =~ /a[.]html/ ? 'b.html' : 'a.html';\n"
                   "put('contents', \"<html><body>words of $url</body></html>\");\n"
                   "put('links', \"http://127.0.0.1:9/$next\\n\");\n"
                   "put('response', \"200\\ntext/html\\n\");\n");
  test::write_file(dir.file("site.conf"),
                   "tmpdir " + dir.file("spider-tmp") + "\nspiderdirectory " + dir.file("spider") + "\ndelay 0\n");
  ::setenv("KWEST_WORD_MEMORY", "1", 1);
  Started crawl({"-S", "http", "-c", "site.conf", "-i", "http://127.0.0.1:9/"}, dir.path(), dir.file("tmp"));
  ::unsetenv("KWEST_WORD_MEMORY");
  ASSERT_TRUE(appears(dir.file("tmp"), crawl));
  const int status = crawl.end_with(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(entries(dir.file("tmp")).empty());
}

}  // namespace
}  // namespace kwest
