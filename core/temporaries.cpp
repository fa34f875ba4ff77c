#include "core/temporaries.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace kwest {
namespace {

// A run registers a handful of paths at once (the new file of an index or a
// merge output, the spider's directory, a directory of sorted runs);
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
  if (::getpid() == owner.load()) remove_registered_temporaries();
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

 private:
  sigset_t previous_;
};

}  // namespace

int make_temporary(std::string& pattern, TemporaryKind kind, Temporary& registration) {
  SignalHold hold;
  int made = 0;
  if (kind == TemporaryKind::kFile) {
    made = ::mkstemp(pattern.data());
  } else if (!::mkdtemp(pattern.data())) {
    made = -1;
  }
  if (made >= 0) registration.add(pattern, kind);
  return made;
}

bool PrivateDirectory::create(const std::string& parent, const std::string& name) {
  std::string pattern = parent + "/" + name + "XXXXXX";
  if (make_temporary(pattern, TemporaryKind::kDirectory, registration_) < 0) return false;
  path_ = std::move(pattern);
  return true;
}

PrivateDirectory::~PrivateDirectory() {
  if (path_.empty()) return;
  // remove_all removes symbolic links themselves, never what they name.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  registration_.withdraw();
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
