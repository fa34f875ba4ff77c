// kwestix: the command-line program. It hands its arguments and standard
// output to the driver and turns the way the run ended into the exit status.
#include <cstdio>
#include <string>
#include <vector>

#include "core/output.h"
#include "core/run_end.h"
#include "core/temporaries.h"
#include "driver/driver.h"
#include "driver/engine.h"

int main(int argc, char** argv) {
  kwest::handle_interrupting_signals();
  kwest::StreamOutput out(stdout);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const kwest::RunResult result = kwest::run_to_end([&] {
    kwest::Engine engine(out, out, kwest::Host::kProgram);
    return kwest::run_command(engine, args);
  });
  out.flush();
  if (result.fatal) std::fprintf(stderr, "kwest: %s\n", result.message.c_str());
  return result.status;
}
