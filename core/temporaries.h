// The registry of temporaries: the files and private directories that a run
// makes and must not leave behind. The crash-safe writer and the crawler
// register what they create and withdraw it once it is renamed or removed; when SIGINT, SIGTERM or SIGHUP arrives, the
// handler removes everything still registered and ends the process with the signal's status. The registry is a fixed
// table, so the handler never allocates or locks.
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
