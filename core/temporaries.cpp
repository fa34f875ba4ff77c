#include "core/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace kwest {
namespace {

// A run registers a handful of paths at once (the new file of an index or a
// merge output, the spider's directory, a directory of spill files);
// the table is generous and fixed, so the handler can read it without locks.
constexpr int kMaxTemporaries = 64;
// A directory's entries are read in passes of this many bytes; removing
// entries while reading can hide some, so the passes repeat a few times.
constexpr size_t kDirectoryChunk = 4096;
constexpr int kDirectoryPasses = 8;

enum SlotState : int { kFree = 0, kFilling, kFile, kDirectory };

// The signals that end a run and remove its temporaries.
constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP};

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

Slot slots[kMaxTemporaries];

// Child processes that an ending signal ends too (0: a free place).
constexpr int kMaxChildren = 16;
std::atomic<pid_t> children[kMaxChildren];
// The process that installed the handler: a forked child, before it execs,
// must not remove its parent's files.
std::atomic<pid_t> owner{0};

// The record layout of the getdents64 system call; readdir may allocate and
// is not safe in a signal handler.
struct DirectoryRecord {
  uint64_t inode;
  int64_t next;
  unsigned short length;
  unsigned char type;
  char name[1];
};

bool is_dot_name(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// Unlinks the entries of the open directory; true when it found any.
bool remove_entries(int dir) {
  alignas(8) char buffer[kDirectoryChunk];
  bool found = false;
  ::lseek(dir, 0, SEEK_SET);
  while (true) {
    const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n <= 0) return found;
    for (long at = 0; at < n;) {
      const auto* record = reinterpret_cast<const DirectoryRecord*>(buffer + at);
      if (record->length == 0) return found;
      at += record->length;
      if (is_dot_name(record->name)) continue;
      found = true;
      if (::unlinkat(dir, record->name, 0) != 0 && errno == EISDIR) ::unlinkat(dir, record->name, AT_REMOVEDIR);
    }
  }
}

void remove_directory(const char* path) {
  const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) {
    for (int pass = 0; pass < kDirectoryPasses && remove_entries(dir); ++pass) {
    }
    ::close(dir);
  }
  ::rmdir(path);
}

extern "C" void on_interrupting_signal(int signal_number) {
  if (::getpid() == owner.load()) {
    // The children first: a spider may still be writing into a private
    // directory that is about to go.
    for (std::atomic<pid_t>& child : children) {
      const pid_t pid = child.load();
      if (pid > 0) ::kill(pid, SIGTERM);
    }
    remove_registered_temporaries();
  }
  // The handler was reset to the default by SA_RESETHAND; the signal is
  // delivered again once the handler returns and ends the process with its
  // own status.
  ::raise(signal_number);
}

// Holds off the handled signals while it lives; they arrive afterwards.
class SignalHold {
 public:
  SignalHold() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : kHandled) sigaddset(&held, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalHold() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

  // The mask of the thread before the hold.
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

// The six letters that end an owned name: mkstemp's alphabet, so that the
// names made either way look alike.
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kRandomLetters = 6;
// Names are drawn anew this many times while they are taken.
constexpr int kNameTries = 100;
// A private directory holds files, and directories at most this deep.
constexpr int kMostDepth = 8;

// The start time of a process in clock ticks since boot, from
// /proc/<pid>/stat: 0 and errno ENOENT when no such process exists (or it has
// ended and only waits to be reaped), false with another errno when /proc
// cannot say.
bool process_start(pid_t pid, uint64_t& start) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  ssize_t n;
  do {
    n = ::read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  const int read_errno = errno;
  ::close(fd);
  if (n <= 0) {
    // The process went between the open and the read.
    errno = n < 0 && read_errno != ESRCH ? read_errno : ENOENT;
    return false;
  }
  text[n] = '\0';
  // The command name in parentheses may hold anything, blanks and ')' too;
  // the fields after the last ')' are the state (the third field) and, 19
  // fields later, the start time.
  const char* at = std::strrchr(text, ')');
  if (!at) {
    errno = EINVAL;
    return false;
  }
  ++at;
  for (int field = 3; field <= 22; ++field) {
    while (*at == ' ') ++at;
    if (*at == '\0') {
      errno = EINVAL;
      return false;
    }
    if (field == 3 && (*at == 'Z' || *at == 'X')) {
      errno = ENOENT;  // ended, its descriptors and locks already gone
      return false;
    }
    if (field == 22) {
      char* end = nullptr;
      start = std::strtoull(at, &end, 10);
      if (end == at) {
        errno = EINVAL;
        return false;
      }
      return true;
    }
    while (*at != ' ' && *at != '\0') ++at;
  }
  errno = EINVAL;
  return false;
}

// This process's start time; 0 when /proc cannot say, and a sweep then
// judges by the process id alone.
uint64_t own_start() {
  uint64_t start = 0;
  return process_start(::getpid(), start) ? start : 0;
}

// The owner that an owned name's tag names.
struct OwnerTag {
  pid_t pid = 0;
  uint64_t start = 0;
};

// Reads decimal digits (at least one, at most `most`) and the '-' after them.
bool take_number(std::string_view& text, size_t most, uint64_t& value) {
  size_t digits = 0;
  value = 0;
  while (digits < text.size() && digits < most && text[digits] >= '0' && text[digits] <= '9')
    value = value * 10 + static_cast<uint64_t>(text[digits++] - '0');
  if (digits == 0 || digits >= text.size() || text[digits] != '-') return false;
  text.remove_prefix(digits + 1);
  return true;
}

// Parses "<pid>-<start>-" and six letters, which must be the whole text.
bool parse_tag(std::string_view text, OwnerTag& tag) {
  uint64_t pid = 0;
  if (!take_number(text, 10, pid) || !take_number(text, 20, tag.start)) return false;
  if (pid == 0 || pid > static_cast<uint64_t>(INT32_MAX) || text.size() != kRandomLetters) return false;
  for (char c : text)
    if (kLetters.find(c) == std::string_view::npos) return false;
  tag.pid = static_cast<pid_t>(pid);
  return true;
}

// Whether the tag's owner has surely ended. Whenever this process cannot
// tell, the owner is taken to run.
bool owner_ended(const OwnerTag& tag) {
  uint64_t start = 0;
  if (process_start(tag.pid, start)) return tag.start != 0 && start != tag.start;  // the id taken by a later process
  if (errno != ENOENT) return false;
  // No such process, as far as /proc shows; without /proc, ask the kernel.
  uint64_t own = 0;
  if (process_start(::getpid(), own)) return true;
  return ::kill(tag.pid, 0) != 0 && errno == ESRCH;
}

// Replaces the last six Xs of the pattern with random letters.
void fill_letters(std::string& pattern) {
  unsigned char bytes[kRandomLetters];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Names need not be unguessable, only unlikely to meet: O_EXCL and
    // linkat refuse a taken one and another is drawn.
    static std::atomic<uint64_t> counter{0};
    uint64_t mix = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(::getpid());
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = (mix >> 8) | (mix << 56);
      mix *= 0x100000001B3ull;
    }
  }
  const size_t at = pattern.size() - kRandomLetters;
  for (size_t i = 0; i < kRandomLetters; ++i) pattern[at + i] = kLetters[bytes[i] % kLetters.size()];
}

// The names in an open directory (its descriptor stays open); empty when it
// cannot be listed.
std::vector<std::string> names_in(int dir) {
  std::vector<std::string> names;
  const int listing_fd = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) return names;
  DIR* listing = ::fdopendir(listing_fd);
  if (!listing) {
    ::close(listing_fd);
    return names;
  }
  ::rewinddir(listing);
  while (const dirent* entry = ::readdir(listing))
    if (!is_dot_name(entry->d_name)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  return names;
}

// Removes what the open directory holds, never following a link: a link is
// removed itself, a directory with what it holds.
void remove_contents(int dir, int depth) {
  for (const std::string& name : names_in(dir)) {
    if (::unlinkat(dir, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) continue;
    if (depth >= kMostDepth) continue;
    const int inner = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) continue;
    remove_contents(inner, depth + 1);
    ::close(inner);
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
  }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the entry of the open parent when it is an abandoned temporary of
// the kind: the running user's, no link, its owner ended and its lock free.
// The lock is taken before anything goes, so that two runs sweeping at once
// never both remove, and the entry is looked at again through the open
// descriptor, so that one swapped in meanwhile is left alone.
bool remove_if_abandoned(int parent, const std::string& name, const OwnerTag& tag, TemporaryKind kind) {
  const bool directory = kind == TemporaryKind::kDirectory;
  struct stat seen;
  if (::fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if ((directory ? !S_ISDIR(seen.st_mode) : !S_ISREG(seen.st_mode)) || seen.st_uid != ::geteuid()) return false;
  if (!owner_ended(tag)) return false;
  const int flags = (directory ? O_DIRECTORY : O_NONBLOCK | O_NOCTTY) | O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
  const int fd = ::openat(parent, name.c_str(), flags);
  if (fd < 0) return false;
  struct stat opened;
  bool removed = false;
  if (::fstat(fd, &opened) == 0 && same_file(seen, opened) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (directory) remove_contents(fd, 1);
    struct stat now;
    if (::fstatat(parent, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, opened))
      removed = ::unlinkat(parent, name.c_str(), directory ? AT_REMOVEDIR : 0) == 0;
  }
  ::close(fd);
  return removed;
}

// Sweeps the parent's entries whose names are the beginning (or, with
// `anywhere`, any name, then the beginning), then an owner tag.
int remove_abandoned(const std::string& parent, std::string_view beginning, bool anywhere, TemporaryKind kind) {
  // The place itself may be reached through links (a TMPDIR that is one);
  // nothing below it is.
  const int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  int removed = 0;
  for (const std::string& name : names_in(dir)) {
    const size_t at = anywhere ? name.rfind(beginning) : 0;
    if (at == std::string::npos || (anywhere && at == 0)) continue;
    if (!anywhere && name.compare(0, beginning.size(), beginning) != 0) continue;
    OwnerTag tag;
    if (!parse_tag(std::string_view(name).substr(at + beginning.size()), tag)) continue;
    if (remove_if_abandoned(dir, name, tag, kind)) ++removed;
  }
  ::close(dir);
  return removed;
}

}  // namespace

std::string owned_pattern(const std::string& beginning) {
  return beginning + std::to_string(static_cast<long>(::getpid())) + "-" + std::to_string(own_start()) + "-" +
         std::string(kRandomLetters, 'X');
}

int make_temporary(std::string& pattern, TemporaryKind kind, Temporary& registration) {
  SignalHold hold;
  int fd = -1;
  if (kind == TemporaryKind::kFile) {
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  } else if (::mkdtemp(pattern.data())) {
    fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      ::rmdir(pattern.c_str());
      errno = error;
    }
  }
  if (fd < 0) return -1;
  // Nothing else can hold the lock of what was just made: a sweep leaves an
  // owner that still runs alone.
  ::flock(fd, LOCK_EX | LOCK_NB);
  registration.add(pattern, kind);
  return fd;
}

bool link_temporary(int fd, std::string& pattern, Temporary& registration) {
  char from[64];
  std::snprintf(from, sizeof from, "/proc/self/fd/%d", fd);
  SignalHold hold;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    fill_letters(pattern);
    // Through /proc any process may link its own file; AT_EMPTY_PATH needs
    // a privilege, and serves where /proc is not mounted.
    if (::linkat(AT_FDCWD, from, AT_FDCWD, pattern.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
        (errno != ENOENT || ::linkat(fd, "", AT_FDCWD, pattern.c_str(), AT_EMPTY_PATH) != 0)) {
      if (errno == EEXIST) continue;
      return false;
    }
    registration.add(pattern, TemporaryKind::kFile);
    return true;
  }
  errno = EEXIST;
  return false;
}

int remove_abandoned_directories(const std::string& parent, std::string_view name) {
  return remove_abandoned(parent, name, false, TemporaryKind::kDirectory);
}

int remove_abandoned_files(const std::string& parent, std::string_view marker) {
  return remove_abandoned(parent, marker, true, TemporaryKind::kFile);
}

std::string temporary_directory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? std::string(dir) : std::string(P_tmpdir);
}

bool PrivateDirectory::create(const std::string& parent, const std::string& name) {
  remove_abandoned_directories(parent, name);
  std::string pattern = owned_pattern(parent + "/" + name);
  const int fd = make_temporary(pattern, TemporaryKind::kDirectory, registration_);
  if (fd < 0) return false;
  lock_ = fd;
  path_ = std::move(pattern);
  return true;
}

PrivateDirectory::~PrivateDirectory() {
  if (path_.empty()) return;
  // remove_all removes symbolic links themselves, never what they name.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  registration_.withdraw();
  // The lock goes last: until the directory is gone no sweep may take it.
  ::close(lock_);
}

bool Temporary::add(const std::string& path, TemporaryKind kind) {
  withdraw();
  if (path.empty() || path.size() >= PATH_MAX) return false;
  for (int i = 0; i < kMaxTemporaries; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(kind == TemporaryKind::kFile ? kFile : kDirectory);
    slot_ = i;
    return true;
  }
  return false;
}

void Temporary::withdraw() {
  if (slot_ < 0) return;
  slots[slot_].state.store(kFree);
  slot_ = -1;
}

int ChildProcess::spawn(const char* file, char* const argv[], const posix_spawn_file_actions_t* actions) {
  forget();
  posix_spawnattr_t attributes;
  if (const int error = ::posix_spawnattr_init(&attributes); error != 0) return error;
  // The handled signals are held from before the child exists until it is
  // registered, so that none can end the run and leave it running; the child
  // starts with the mask of the thread before the hold.
  const SignalHold hold;
  ::posix_spawnattr_setsigmask(&attributes, &hold.previous());
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, file, actions, &attributes, argv, environ);
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) return error;
  pid_ = pid;
  for (int i = 0; i < kMaxChildren; ++i) {
    pid_t free_place = 0;
    if (children[i].compare_exchange_strong(free_place, pid)) {
      slot_ = i;
      break;
    }
  }
  return 0;
}

void ChildProcess::forget() {
  if (slot_ >= 0) children[slot_].store(0);
  slot_ = -1;
  pid_ = -1;
}

void remove_registered_temporaries() {
  const int saved_errno = errno;
  for (int i = kMaxTemporaries - 1; i >= 0; --i)
    if (slots[i].state.load() == kFile) ::unlink(slots[i].path);
  for (int i = kMaxTemporaries - 1; i >= 0; --i)
    if (slots[i].state.load() == kDirectory) remove_directory(slots[i].path);
  errno = saved_errno;
}

void handle_interrupting_signals() {
  owner.store(::getpid());
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupting_signal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kHandled) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : kHandled) {
    // A signal that the caller ignores (nohup, a background job) stays ignored.
    struct sigaction previous;
    if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace kwest
