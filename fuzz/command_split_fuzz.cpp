// Fuzzes the REXX library's command splitting: the input is a command string,
// split into arguments that the command line parser then reads on a fresh
// engine, as the library does. No command is run: an arbitrary command could
// write or index anything.
#include "core/output.h"
#include "core/run_end.h"
#include "driver/command_line.h"
#include "fuzz_run.h"
#include "rexx/command_split.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kwest;
  const std::string_view command = fuzz::input_text(data, size);
  if (command.size() > kMaxCommand) return 0;
  const std::vector<std::string> args = split_command(command);
  StringOutput out;
  Engine engine(out, out, Host::kLibrary);
  try {
    parse_command_line(engine, args);
  } catch (const RunEnd&) {
    // the usage text, or an option without its value
  }
  return 0;
}
