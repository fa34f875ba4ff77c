// One call of rxkwEmulate: checks the call's arguments, selects the output
// (nowhere, a stem variable, a file or standard output), splits the command
// and runs it on a fresh engine, and turns the way the run ended into the
// call's result code. Nothing of one call survives into the next but the
// files it wrote, and no ending of the engine ends the interpreter.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "rexx/stem_variables.h"

namespace kwest {

// One argument of a REXX function call; empty when the program omitted it.
using RexxArgument = std::optional<std::string_view>;

// Result codes of a call that are not endings of the engine (those are the
// EndCode values of core/run_end.h).
constexpr int kResultCompleted = 0;
constexpr int kResultSearchError = 104;  // a search ended with an error
constexpr int kResultNoCapture = 1;      // mode 1: the captured text could not be stored
constexpr int kResultNoBuffer = 11;      // mode 1: the memory buffer could not be created
constexpr int kResultOutputFailed = 21;  // mode 0 or 2: the output could not be opened

struct EmulateOutcome {
  bool valid = true;  // false: an invalid call, which the function answers with 40
  int result = kResultCompleted;
};

// Runs rxkwEmulate(command [, mode [, target]]). Mode 1 stores the captured
// lines through set; fatal errors print "kwest: <message>" on standard output.
EmulateOutcome emulate_command(const std::vector<RexxArgument>& args, const SetVariable& set);

}  // namespace kwest
