// The registry of temporaries: the files and private directories that a run
// makes and must not leave behind. The crash-safe writer and the private
// directories (the crawler's, an index run's spill files) register what they
// create and withdraw it once it is renamed or removed; when SIGINT, SIGTERM
// or SIGHUP arrives, the handler removes everything still registered and ends
// the process with the signal's status. The registry is a fixed table, so the
// handler never allocates or locks.
//
// A run that is killed outright (SIGKILL, a crash, a power cut) removes
// nothing, so every named temporary also carries its owner: its name ends in
// "<pid>-<start>-XXXXXX", the owner's process id, the owner's start time (in
// clock ticks since boot, as /proc/<pid>/stat gives it) and six random
// letters, and the owner holds an flock on it for as long as it exists. A
// later run removes what an ended owner left: a temporary is abandoned only
// when no process holds its lock and no process with that id and start time
// runs. The start time tells a reused process id from its first owner; the
// lock keeps the temporaries of an owner that this process cannot see (in
// another pid namespace, on another machine sharing the directory).
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace kwest {

// What a registered path is, and so how the handler removes it.
enum class TemporaryKind {
  kFile,       // unlinked
  kDirectory,  // its entries (one level deep) unlinked, then the directory removed
};

// A registration: while the object lives, its path is removed if the process
// is ended by one of the handled signals. Withdrawing (or destroying) it only
// forgets the path; removing the file is the owner's job.
class Temporary {
 public:
  Temporary() = default;
  Temporary(const std::string& path, TemporaryKind kind) { add(path, kind); }
  ~Temporary() { withdraw(); }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  // Registers the path (after withdrawing any earlier one). False when the
  // table is full or the path too long; the run goes on, the path is then
  // just not removed on a signal.
  bool add(const std::string& path, TemporaryKind kind);
  void withdraw();
  bool registered() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

// A child process that must not outlive a run ended by one of the handled
// signals (the crawler's spider): while the object holds it, the handler
// sends it SIGTERM before it removes the temporaries. The table of children
// is fixed, as the registry's is; a child that finds no place is just not
// ended by the handler.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { forget(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts file (looked up on PATH) with argv and the file actions, as
  // posix_spawnp does, and registers it; 0, or posix_spawnp's error.
  int spawn(const char* file, char* const argv[], const posix_spawn_file_actions_t* actions);
  pid_t pid() const { return pid_; }
  // Withdraws the registration; the caller has waited for the child.
  void forget();

 private:
  pid_t pid_ = -1;
  int slot_ = -1;
};

// A directory of the run's own, made with mkdtemp (mode 0700, so no other
// user can plant or read files in it), named for its owner, locked and
// registered, so that an ending signal removes it with its files and a later
// run removes it when its owner was killed. It goes, with everything in it,
// when the object goes.
class PrivateDirectory {
 public:
  PrivateDirectory() = default;
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  // Creates parent/<name><pid>-<start>-XXXXXX, after removing the
  // directories of that name that ended owners left in parent; false (with
  // errno set) when it cannot be made.
  bool create(const std::string& parent, const std::string& name);
  bool created() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int lock_ = -1;  // the directory, open and flocked while it exists
  Temporary registration_;
};

// The beginning of a name followed by this process's owner tag, with the six
// Xs that make_temporary or link_temporary fill in.
std::string owned_pattern(const std::string& beginning);

// Creates a file (mkstemp) or a directory (mkdtemp) from the pattern, which
// receives the name, and registers it; the handled signals are held off
// between the two, so that none can leave it behind unregistered. The new
// file or directory is flocked through the descriptor returned, which the
// caller keeps open for as long as it exists; -1 with errno set when nothing
// was made.
int make_temporary(std::string& pattern, TemporaryKind kind, Temporary& registration);

// Gives a file that was opened without a name (O_TMPFILE) the name made from
// the pattern, which receives it, and registers it as make_temporary does.
// The caller flocked the file before, so the name never shows an unlocked
// file. False (errno set) when the file cannot be linked.
bool link_temporary(int fd, std::string& pattern, Temporary& registration);

// Removes the directories parent/<name><tag> that ended owners left, with
// what they hold; the number removed. Only directories of the running user,
// never through a symbolic link, never one whose owner may still run.
int remove_abandoned_directories(const std::string& parent, std::string_view name);
// Removes the regular files parent/<any name><marker><tag> that ended owners
// left, under the same rules; the number removed.
int remove_abandoned_files(const std::string& parent, std::string_view marker);

// Where private directories go unless a setting names a place: TMPDIR, else
// the system's temporary directory.
std::string temporary_directory();
// What an index run's private directory of spill files is named from, so
// that the next index run or merge finds what a killed one left.
inline constexpr char kSpillDirectoryName[] = "kwest-runs-";

// Installs the handler for SIGINT, SIGTERM and SIGHUP. The program calls it
// once at its start; a host that embeds the engine keeps its own handlers.
void handle_interrupting_signals();

// Removes every registered path now, as the handler does: directories after
// the files, in the reverse order of registration. Async-signal-safe.
void remove_registered_temporaries();

}  // namespace kwest
