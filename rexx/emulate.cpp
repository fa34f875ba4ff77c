#include "rexx/emulate.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "core/output.h"
#include "core/run_end.h"
#include "driver/driver.h"
#include "driver/engine.h"
#include "rexx/command_split.h"

namespace kwest {
namespace {

constexpr const char* kOutOfMemory = "Ran out of memory (could not allocate enough)!";

EmulateOutcome invalid_call() { return EmulateOutcome{false, kResultCompleted}; }
EmulateOutcome ended(int result) { return EmulateOutcome{true, result}; }

// The output a call selected, with what finishing it needs.
struct SelectedOutput {
  char mode = '0';
  std::unique_ptr<Output> out;
  StringOutput* captured = nullptr;  // mode 1
  FileOutput* file = nullptr;        // mode 2
};

// A fatal error of the engine: the library prints it on standard output,
// where the REXX program's own output goes, and the call ends with 109.
int report_fatal(Output& out, Output& console, const char* message) {
  out.flush();
  console.printf("kwest: %s\n", message);
  console.flush();
  return static_cast<int>(EndCode::kGeneric);
}

}  // namespace

EmulateOutcome emulate_command(const std::vector<RexxArgument>& args, const SetVariable& set) {
  try {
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
    selected.mode = mode;
    try {
    switch (mode) {
      case '0':
        selected.out = std::make_unique<NullOutput>();
        break;
      case '1': {
        if (!target || target->empty() || target->size() > kMaxStemName) return invalid_call();
        auto captured = std::make_unique<StringOutput>();
        selected.captured = captured.get();
        selected.out = std::move(captured);
        break;
      }
      case '2': {
        if (!target) return invalid_call();
        auto file = std::make_unique<FileOutput>();
        if (!file->open(std::string(*target))) return ended(kResultOutputFailed);
        selected.file = file.get();
        selected.out = std::move(file);
        break;
      }
      case '9':
        selected.out = std::make_unique<StreamOutput>(stdout);
        break;
      default:
        return invalid_call();
    }
    } catch (const std::bad_alloc&) {
      return ended(mode == '1' ? kResultNoBuffer : kResultOutputFailed);
    }

    if (args[0]->size() > kMaxCommand) return invalid_call();
    const std::vector<std::string> command = split_command(*args[0]);
    if (command.empty()) return invalid_call();

    StreamOutput console(stdout);
    int result = kResultCompleted;
    try {
      Engine engine(*selected.out, console, Host::kLibrary);
      result = run_command(engine, command);
    } catch (const RunEnd& end) {
      const EndCode code = end.code();
      if (code == EndCode::kInvalidCall) return invalid_call();
      if (end.fatal() && code == EndCode::kGeneric) {
        result = report_fatal(*selected.out, console, end.what());
      } else if (code == EndCode::kNone) {
        // A silent ending that the library's driver does not use; treat it as
        // the program would: status 0 completed, any other is an error.
        result = end.status() == 0 ? kResultCompleted : static_cast<int>(EndCode::kGeneric);
      } else {
        result = static_cast<int>(code);
      }
    } catch (const std::bad_alloc&) {
      result = report_fatal(*selected.out, console, kOutOfMemory);
    } catch (const std::exception& e) {
      result = report_fatal(*selected.out, console, e.what());
    }
    selected.out->flush();
    console.flush();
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
  } catch (const std::bad_alloc&) {
    // Out of memory outside the run (capturing, setting variables).
    StreamOutput console(stdout);
    console.printf("kwest: %s\n", kOutOfMemory);
    console.flush();
    return ended(static_cast<int>(EndCode::kGeneric));
  }
}

}  // namespace kwest
