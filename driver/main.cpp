// kwestix: the command-line program. It hands its arguments and standard
// output to the driver and turns the way the run ended into the exit status.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/output.h"
#include "core/run_end.h"
#include "core/temporaries.h"
#include "driver/driver.h"
#include "driver/engine.h"

// Blocks of this size and larger get pages of their own, given back to the
// system when freed. Without a fixed size the C library raises it after the
// first large block is freed, and the freed tables of an index run (its
// words written out, its documents read on other threads) would stay in the
// process for good.
constexpr int kOwnPagesFrom = 256 * 1024;

int main(int argc, char** argv) {
  kwest::handle_interrupting_signals();
  mallopt(M_MMAP_THRESHOLD, kOwnPagesFrom);
  kwest::StreamOutput out(stdout);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const kwest::RunResult result = kwest::run_to_end([&] {
    kwest::Engine engine(out, out, kwest::Host::kProgram);
    kwest::run_command(engine, args);  // every ending of a search exits 0
    return 0;
  });
  out.flush();
  if (result.fatal) std::fprintf(stderr, "kwest: %s\n", result.message.c_str());
  return result.status;
}
