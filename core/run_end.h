// RunEnd is the one way a run of the engine ends early: the usage text, the
// version in the program, a fatal error, a bad configuration file, an illegal
// replace pattern. It unwinds to the top, where the program's main turns it
// into an exit status and the REXX library into a result code.
#pragma once

#include <stdexcept>
#include <string>

namespace kwest {

// Result codes that the REXX library returns for the endings that it knows by
// name; kGeneric covers every other fatal error.
enum class EndCode {
  kNone = 0,             // not an error: usage text, version, bad directives
  kUnknownSource = 100,  // -S names no document source
  kNoConfigFile = 101,   // -C without a configuration file
  kNoTags = 102,         // -t without a value
  kNoDecodeFile = 103,   // decode without index file names
  kDecodeOpen = 104,     // decode: an index file cannot be opened
  kDecodeFormat = 105,   // decode: an index file has an unknown format
  kNoPaths = 106,        // index without paths to index
  kIndexWrite = 107,     // the index file cannot be written
  kMergeNames = 108,     // merge without enough file names
  kGeneric = 109,        // any other fatal error
  kInvalidCall = 40,     // the library was called with arguments it cannot run
};

class RunEnd : public std::runtime_error {
 public:
  // status: the program's exit status (0 to 255 as a shell sees it).
  // fatal: the message is printed as "kwest: <message>" by whoever catches it.
  RunEnd(int status, bool fatal, std::string message, EndCode code)
      : std::runtime_error(message), status_(status), fatal_(fatal), code_(code) {}

  int status() const { return status_; }
  bool fatal() const { return fatal_; }
  EndCode code() const { return code_; }

 private:
  int status_;
  bool fatal_;
  EndCode code_;
};

// Ends the run with "kwest: <message>" and status 255 (-1 to the engine).
[[noreturn]] inline void fatal_error(const std::string& message, EndCode code = EndCode::kGeneric) {
  throw RunEnd(255, true, message, code);
}

// Ends the run silently with the given exit status (usage text, bad directives).
[[noreturn]] inline void end_run(int status, EndCode code = EndCode::kNone) {
  throw RunEnd(status, false, std::string(), code);
}

}  // namespace kwest
