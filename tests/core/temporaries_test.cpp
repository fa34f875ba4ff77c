// Temporaries that carry their owner: a run killed outright leaves what it
// named, the next sweep removes it once its owner has ended, and a sweep
// never touches a temporary whose owner may run, nor anything that is not a
// temporary of this engine's naming.
#include "core/temporaries.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "support.h"

namespace kwest {
namespace {

using test::TempDir;

// The names that begin with the prefix.
size_t count_beginning(const std::string& directory, const std::string& prefix) {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) ++n;
  return n;
}

// A process id that no process has: a child's, once it has ended and been
// reaped.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// A child that makes temporaries of every kind, says so on a pipe and waits
// to be killed: a private directory with a file in it, a new file named from
// the start and one without a name.
class Owner {
 public:
  Owner(const std::string& tmp, const std::string& out) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      PrivateDirectory directory;
      AtomicFile named, unnamed;
      if (!directory.create(tmp, kSpillDirectoryName)) ::_exit(1);
      test::write_file(directory.path() + "/run-1", "words");
      if (!named.open(out + "/index", NewFileForm::kNamed) || !unnamed.open(out + "/other")) ::_exit(1);
      named.write(std::string(1 << 17, 'x'));  // past the buffer: the new files have bytes
      unnamed.write(std::string(1 << 17, 'y'));
      if (::write(ready[1], "!", 1) != 1) ::_exit(1);
      while (true) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ready_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~Owner() { kill(); }
  bool ready() const { return ready_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST(AbandonedTemporaries, AKilledOwnersAreRemovedAndALiveOnesKept) {
  TempDir dir;
  const std::string tmp = dir.file("tmp"), out = dir.file("out");
  std::filesystem::create_directories(tmp);
  std::filesystem::create_directories(out);
  test::write_file(out + "/index", "published");
  Owner owner(tmp, out);
  ASSERT_TRUE(owner.ready());
  // The owner runs: nothing of its goes, and the file without a name shows
  // nowhere.
  EXPECT_EQ(remove_abandoned_directories(tmp, kSpillDirectoryName), 0);
  EXPECT_EQ(remove_abandoned_new_files(out + "/index"), 0);
  EXPECT_EQ(count_beginning(tmp, kSpillDirectoryName), 1u);
  EXPECT_EQ(count_beginning(out, "index.new-"), 1u);
  EXPECT_EQ(count_beginning(out, "other"), 0u);
  // Killed, it removes nothing itself; the next sweep removes it all.
  owner.kill();
  EXPECT_EQ(count_beginning(tmp, kSpillDirectoryName), 1u);
  EXPECT_EQ(count_beginning(out, "index.new-"), 1u);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  remove_abandoned_temporaries(out + "/index");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(test::listing(tmp), "");
  EXPECT_EQ(test::listing(out), "index");
  EXPECT_EQ(test::read_file(out + "/index"), "published");
}

TEST(AbandonedTemporaries, TheRunsOwnAreKept) {
  TempDir dir;
  PrivateDirectory directory;
  ASSERT_TRUE(directory.create(dir.path(), "kwest-runs-"));
  test::write_file(directory.path() + "/run-1", "words");
  AtomicFile file;
  ASSERT_TRUE(file.open(dir.file("index"), NewFileForm::kNamed));
  file.write("partial");
  // A second private directory of the same name sweeps the place first.
  PrivateDirectory second;
  ASSERT_TRUE(second.create(dir.path(), "kwest-runs-"));
  EXPECT_EQ(remove_abandoned_new_files(dir.file("index")), 0);
  EXPECT_EQ(count_beginning(dir.path(), "kwest-runs-"), 2u);
  EXPECT_TRUE(test::file_exists(directory.path() + "/run-1"));
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(test::read_file(dir.file("index")), "partial");
}

// What a sweep of one place does with each kind of entry: only temporaries
// of the engine's naming, of the running user, no links, whose owner has
// ended and whose lock is free, go; what they hold goes with them, but not
// what a link in them points to.
TEST(AbandonedTemporaries, OnlyEndedOwnersTemporariesOfOurNamingGo) {
  TempDir dir;
  const std::string place = dir.file("place"), outside = dir.file("outside");
  std::filesystem::create_directories(place);
  test::write_file(outside + "/keep", "k");
  const std::string ended = std::to_string(ended_process());
  // This process's own tag: its id and its start time.
  const std::string own = owned_pattern("");
  const std::string mine = own.substr(0, own.find('-'));
  const std::string my_start = own.substr(mine.size() + 1, own.rfind('-') - mine.size() - 1);
  const std::string other_start = std::to_string(std::stoull(my_start) + 1);

  enum Kind { kDirectory, kFile, kLink, kFifo, kLocked, kForeign };
  struct Row {
    std::string name;
    Kind kind;
    bool goes;
  };
  const std::vector<Row> rows = {
      {"kwest-runs-" + ended + "-5-AbCdE1", kDirectory, true},
      {"kwest-runs-" + mine + "-" + other_start + "-AbCdE2", kDirectory, true},  // the id taken again
      {"kwest-runs-" + mine + "-" + my_start + "-AbCdE3", kDirectory, false},    // its owner runs
      {"kwest-runs-" + ended + "-5-AbCdE4", kLocked, false},                     // an owner out of sight
      {"kwest-runs-" + ended + "-5-AbCdE5", kLink, false},
      {"kwest-runs-" + ended + "-5-AbCdE6", kFile, false},
      {"kwest-runs-" + ended + "-5-AbCdE7", kForeign, false},
      {"kwest-runs-" + ended + "-5-AbCdE", kDirectory, false},
      {"kwest-runs-" + ended + "-5-AbCdE88", kDirectory, false},
      {"kwest-runs-" + ended + "-5-AbC.E9", kDirectory, false},
      {"kwest-runs--5-AbCdE9", kDirectory, false},
      {"kwest-runs-0-5-AbCdE9", kDirectory, false},
      {"kwest-runs-x" + ended + "-5-AbCdE9", kDirectory, false},
      {"kwest-runs-" + ended + "-AbCdE9", kDirectory, false},
      {"other-runs-" + ended + "-5-AbCdE9", kDirectory, false},
      {"index.new-" + ended + "-5-AbCdE1", kFile, true},
      {"a.new-b.new-" + ended + "-5-AbCdE2", kFile, true},
      {"index.new-" + mine + "-" + my_start + "-AbCdE3", kFile, false},
      {"index.new-" + ended + "-5-AbCdE4", kLocked, false},
      {"index.new-" + ended + "-5-AbCdE5", kLink, false},
      {"index.new-" + ended + "-5-AbCdE6", kFifo, false},
      {"index.new-" + ended + "-5-AbCdE7", kForeign, false},
      {"index.new-" + ended + "-5-AbCdE8", kDirectory, false},
      {".new-" + ended + "-5-AbCdE9", kFile, false},
      {"index.new-" + ended + "-5-AbCdE9.old", kFile, false},
  };
  std::vector<int> locks;
  std::vector<std::string> kept;
  for (const Row& row : rows) {
    const std::string path = place + "/" + row.name;
    const bool is_new_file = row.name.find(".new-") != std::string::npos;
    switch (row.kind) {
      case kDirectory:
        // What a killed index run leaves: its runs, and links that lead out.
        test::write_file(path + "/run-1", "words");
        test::write_file(path + "/deeper/run-2", "words");
        ASSERT_EQ(::symlink((outside + "/keep").c_str(), (path + "/to-keep").c_str()), 0);
        ASSERT_EQ(::symlink(outside.c_str(), (path + "/to-outside").c_str()), 0);
        break;
      case kFile:
        test::write_file(path, "partial");
        break;
      case kLink:
        ASSERT_EQ(::symlink(is_new_file ? (outside + "/keep").c_str() : outside.c_str(), path.c_str()), 0);
        break;
      case kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
      case kLocked:
      case kForeign: {
        if (is_new_file)
          test::write_file(path, "partial");
        else
          std::filesystem::create_directory(path);
        if (row.kind == kForeign) {
          // Another user's: only root can make one.
          if (::geteuid() != 0 || ::lchown(path.c_str(), 4242, 4242) != 0) std::filesystem::remove(path);
          break;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        locks.push_back(fd);
        break;
      }
    }
    if (!row.goes && std::filesystem::exists(std::filesystem::symlink_status(path))) kept.push_back(row.name);
  }
  EXPECT_EQ(remove_abandoned_directories(place, "kwest-runs-"), 2);
  EXPECT_EQ(remove_abandoned_files(place, ".new-"), 2);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(test::listing(place), test::joined(kept));
  EXPECT_EQ(test::listing(outside), "keep");
  EXPECT_EQ(test::read_file(outside + "/keep"), "k");
  // Once the owner out of sight lets go, its temporaries go too.
  for (int fd : locks) ::close(fd);
  EXPECT_EQ(remove_abandoned_directories(place, "kwest-runs-"), 1);
  EXPECT_EQ(remove_abandoned_files(place, ".new-"), 1);
}

TEST(AbandonedTemporaries, PlacesThatCannotBeReadAreNoError) {
  TempDir dir;
  EXPECT_EQ(remove_abandoned_directories(dir.file("missing"), "kwest-runs-"), 0);
  EXPECT_EQ(remove_abandoned_new_files(dir.file("missing/index")), 0);
  test::write_file(dir.file("file"), "x");
  EXPECT_EQ(remove_abandoned_directories(dir.file("file"), "kwest-runs-"), 0);
}

}  // namespace
}  // namespace kwest
