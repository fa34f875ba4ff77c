// The registry of temporaries: the files and private directories that a run
// makes and must not leave behind. The crash-safe writer and the private
// directories (the crawler's, an index run's sorted runs) register what they
// create and withdraw it once it is renamed or removed; when SIGINT, SIGTERM
// or SIGHUP arrives, the handler removes everything still registered and ends
// the process with the signal's status. The registry is a fixed table, so the
// handler never allocates or locks.
#pragma once

#include <string>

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

// A directory of the run's own, made with mkdtemp (mode 0700, so no other
// user can plant or read files in it) and registered, so that an ending
// signal removes it with its files. It goes, with everything in it, when the
// object goes.
class PrivateDirectory {
 public:
  PrivateDirectory() = default;
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  // Creates parent/<name>XXXXXX; false (with errno set) when it cannot be made.
  bool create(const std::string& parent, const std::string& name);
  bool created() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  Temporary registration_;
};

// Creates a file (mkstemp) or a directory (mkdtemp) from the pattern, which
// receives the name, and registers it; the handled signals are held off
// between the two, so that none can leave it behind unregistered. The file's
// descriptor (0 for a directory), or -1 with errno set when nothing was made.
int make_temporary(std::string& pattern, TemporaryKind kind, Temporary& registration);

// Installs the handler for SIGINT, SIGTERM and SIGHUP. The program calls it
// once at its start; a host that embeds the engine keeps its own handlers.
void handle_interrupting_signals();

// Removes every registered path now, as the handler does: directories after
// the files, in the reverse order of registration. Async-signal-safe.
void remove_registered_temporaries();

}  // namespace kwest
