#include "rexx/emulate.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "core/output.h"
#include "core/run_end.h"
#include "driver/driver.h"
#include "driver/engine.h"
#include "rexx/command_split.h"

namespace kwest {
namespace {

EmulateOutcome invalid_call() { return EmulateOutcome{false, kResultCompleted}; }

// The call's result for a command that ran to its end: a search's error
// endings give kResultSearchError, its answer and the other modes complete.
int completed_result(const std::optional<SearchEnd>& search) {
  if (!search) return kResultCompleted;
  switch (*search) {
    case SearchEnd::kAnswered:
      return kResultCompleted;
    case SearchEnd::kNoWords:
    case SearchEnd::kAllTooCommon:
    case SearchEnd::kEmptyIndexes:
    case SearchEnd::kCannotOpen:
    case SearchEnd::kUnknownFormat:
    case SearchEnd::kUnknownMetaName:
    case SearchEnd::kUnknownProperty:  // ends the run as a fatal error before this
    case SearchEnd::kTimedOut:         // a command sets no deadline
      return kResultSearchError;
  }
  return kResultSearchError;
}
EmulateOutcome ended(int result) { return EmulateOutcome{true, result}; }

// A REXX string may hold NUL bytes, which no file name, stem name or kwestix
// argument can: such a text would name something else once passed on.
bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The output a call selected, with what finishing it needs.
struct SelectedOutput {
  std::unique_ptr<Output> out;
  StringOutput* captured = nullptr;  // mode 1: the text that becomes the stem variables
  FileOutput* file = nullptr;        // mode 2
};

// Opens the output of the mode. Returns 0, or the result code of a failure
// (with selected left empty); an invalid call is kInvalidCall.
int open_output(char mode, const RexxArgument& target, SelectedOutput& selected) {
  const int invalid = static_cast<int>(EndCode::kInvalidCall);
  try {
    switch (mode) {
      case '0':
        selected.out = std::make_unique<NullOutput>();
        return 0;
      case '1': {
        if (!target || target->empty() || target->size() > kMaxStemName || holds_nul(*target)) return invalid;
        auto captured = std::make_unique<StringOutput>();
        selected.captured = captured.get();
        selected.out = std::move(captured);
        return 0;
      }
      case '2': {
        if (!target || holds_nul(*target)) return invalid;
        auto file = std::make_unique<FileOutput>();
        if (!file->open(std::string(*target))) return kResultOutputFailed;
        selected.file = file.get();
        selected.out = std::move(file);
        return 0;
      }
      case '9':
        selected.out = std::make_unique<StreamOutput>(stdout);
        return 0;
      default:
        return invalid;
    }
  } catch (const std::bad_alloc&) {
    return mode == '1' ? kResultNoBuffer : kResultOutputFailed;
  }
}

// Runs the command on a fresh engine and gives the call's result: 0, 104 for
// a search that ended with an error, the code of a named ending, 109 for any
// other fatal error, or kInvalidCall. A fatal error without a code of its own
// is printed on standard output, where the REXX program's own output goes.
// Whatever the engine held is released when this returns.
int run_engine(const std::vector<std::string>& command, Output& out) {
  StreamOutput console(stdout);
  const RunResult result = run_to_end([&] {
    Engine engine(out, console, Host::kLibrary);
    return completed_result(run_command(engine, command));
  });
  out.flush();
  if (result.library_prints()) console.printf("kwest: %s\n", result.message.c_str());
  console.flush();
  return result.code;
}

}  // namespace

EmulateOutcome emulate_command(const std::vector<RexxArgument>& args, const SetVariable& set) {
  // The call's shape: a command, a mode whose first character is a digit,
  // and with exactly two arguments only mode 0 (the other modes need a target).
  if (args.empty() || args.size() > 3 || !args[0]) return invalid_call();
  char mode = '0';
  if (args.size() >= 2) {
    if (!args[1] || args[1]->empty()) return invalid_call();
    mode = args[1]->front();
    if (mode < '0' || mode > '9') return invalid_call();
    if (args.size() == 2 && mode != '0') return invalid_call();
  }
  const RexxArgument target = args.size() == 3 ? args[2] : RexxArgument();

  SelectedOutput selected;
  const int opened = open_output(mode, target, selected);
  if (opened == static_cast<int>(EndCode::kInvalidCall)) return invalid_call();
  if (opened != 0) return ended(opened);

  const std::string_view text = *args[0];
  if (text.size() > kMaxCommand || holds_nul(text)) return invalid_call();
  std::vector<std::string> command;
  try {
    command = split_command(text);
  } catch (const std::bad_alloc&) {
    return invalid_call();
  }
  if (command.empty()) return invalid_call();

  const int result = run_engine(command, *selected.out);
  if (result == static_cast<int>(EndCode::kInvalidCall)) return invalid_call();
  // An ended run returns at once: in mode 1 no variable is set.
  if (result != kResultCompleted) return ended(result);

  if (selected.captured) {
    try {
      set_stem_variables(*target, selected.captured->text(), set);
    } catch (const std::bad_alloc&) {
      return ended(kResultNoCapture);
    }
  }
  if (selected.file) selected.file->close();
  return ended(kResultCompleted);
}

}  // namespace kwest
