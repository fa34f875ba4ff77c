// RunEnd is the one way a run of the engine ends early: the usage text, the
// version in the program, a fatal error, a bad configuration file, an illegal
// replace pattern. It unwinds to the top, where run_to_end turns every ending
// into the program's exit status and the REXX library's result code alike.
#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace kwest {

// Result codes that the REXX library returns for the endings that it knows by
// name; kGeneric covers every other fatal error.
enum class EndCode {
  kNone = 0,              // not an error: usage text, version, bad directives
  kUnknownSource = 100,   // -S names no document source
  kNoConfigFile = 101,    // -C without a configuration file
  kNoTags = 102,          // -t without a value
  kNoDecodeFile = 103,    // decode without index file names
  kDecodeOpen = 104,      // decode: an index file cannot be opened
  kDecodeFormat = 105,    // decode: an index file has an unknown format
  kNoPaths = 106,         // index without paths to index
  kIndexWrite = 107,      // the index file cannot be written
  kMergeNames = 108,      // merge without enough file names
  kGeneric = 109,         // any other fatal error
  kNothingIndexed = 110,  // index: no file indexed, the existing index file kept
  kInvalidCall = 40,      // the library was called with arguments it cannot run
};

// The exit status of a fatal error: -1 to the engine, 255 to a shell.
inline constexpr int kFatalStatus = 255;

// The message of a run that ran out of memory.
inline constexpr const char* kOutOfMemory = "Ran out of memory (could not allocate enough)!";

class RunEnd : public std::runtime_error {
 public:
  // "kwest: <message>" and kFatalStatus.
  static RunEnd fatal(const std::string& message, EndCode code = EndCode::kGeneric) {
    return RunEnd(kFatalStatus, true, message, code);
  }
  // The program printed its usage text.
  static RunEnd usage() { return RunEnd(1, false, std::string(), EndCode::kNone); }
  // The program printed its version (-V).
  static RunEnd version_shown() { return RunEnd(0, false, std::string(), EndCode::kNone); }
  // A configuration file of the program had bad directives, each already reported.
  static RunEnd bad_directives() { return RunEnd(1, false, std::string(), EndCode::kNone); }
  // A replace pattern does not compile; its message is already on the output.
  static RunEnd illegal_pattern() { return RunEnd(1, false, std::string(), EndCode::kGeneric); }
  // The library was asked to run arguments that it cannot run.
  static RunEnd invalid_call() { return RunEnd(0, false, std::string(), EndCode::kInvalidCall); }

  int status() const { return status_; }  // the program's exit status (0 to 255 as a shell sees it)
  bool fatal() const { return fatal_; }   // the message is printed as "kwest: <message>"
  EndCode code() const { return code_; }

 private:
  RunEnd(int status, bool fatal, const std::string& message, EndCode code)
      : std::runtime_error(message), status_(status), fatal_(fatal), code_(code) {}

  int status_;
  bool fatal_;
  EndCode code_;
};

// Ends the run with "kwest: <message>" and kFatalStatus.
[[noreturn]] inline void fatal_error(const std::string& message, EndCode code = EndCode::kGeneric) {
  throw RunEnd::fatal(message, code);
}

// How a run ended, in the terms of both hosts.
struct RunResult {
  int status = 0;       // the program's exit status
  int code = 0;         // the library's result code
  bool fatal = false;   // message is printed as "kwest: <message>"
  std::string message;  // for a fatal ending

  // The library prints only the fatal errors that it has no code of its own
  // for; the others are told by their code.
  bool library_prints() const { return fatal && code == static_cast<int>(EndCode::kGeneric); }
};

inline RunResult fatal_result(const std::string& message) {
  return RunResult{kFatalStatus, static_cast<int>(EndCode::kGeneric), true, message};
}

inline RunResult result_of(const RunEnd& end) {
  RunResult result{end.status(), static_cast<int>(end.code()), end.fatal(), end.what()};
  // A silent ending without a code of its own: status 0 is a completed run,
  // any other an error.
  if (end.code() == EndCode::kNone) result.code = end.status() == 0 ? 0 : static_cast<int>(EndCode::kGeneric);
  return result;
}

// Runs a run (a callable returning the library's result code of a completed
// run: 0, or the code of a search that ended with an error; the program exits
// 0 either way) and maps whatever way it ended. Nothing escapes: an exception
// other than RunEnd ends the run as a fatal error rather than abort.
template <typename Run>
RunResult run_to_end(Run&& run) {
  try {
    return RunResult{0, run(), false, std::string()};
  } catch (const RunEnd& end) {
    return result_of(end);
  } catch (const std::bad_alloc&) {
    return fatal_result(kOutOfMemory);
  } catch (const std::exception& error) {
    return fatal_result(error.what());
  }
}

}  // namespace kwest
