// kwestix: the command-line program. It hands its arguments and standard
// output to the driver and turns the way the run ended into the exit status.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/output.h"
#include "core/run_end.h"
#include "driver/driver.h"
#include "driver/engine.h"

int main(int argc, char** argv) {
  kwest::StreamOutput out(stdout);
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = 0;
  try {
    kwest::Engine engine(out, out, kwest::Host::kProgram);
    kwest::run_command(engine, args);
  } catch (const kwest::RunEnd& end) {
    out.flush();
    if (end.fatal()) std::fprintf(stderr, "kwest: %s\n", end.what());
    status = end.status();
  } catch (const std::bad_alloc&) {
    out.flush();
    std::fprintf(stderr, "kwest: %s\n", "Ran out of memory (could not allocate enough)!");
    status = 255;
  } catch (const std::exception& error) {
    // Nothing else should escape the engine; if it does, end as a fatal error
    // rather than abort.
    out.flush();
    std::fprintf(stderr, "kwest: %s\n", error.what());
    status = 255;
  }
  out.flush();
  return status;
}
