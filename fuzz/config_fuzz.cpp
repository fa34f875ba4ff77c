// Fuzzes the configuration file: the input is read as the configuration of an
// index run over a small fixed tree, and of a search of the index written.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kwest::fuzz;
  static const bool tree = [] {
    write_work_file("page.html",
                    "<html><head><title>Page</title><meta name=\"author\" content=\"ann\"></head>"
                    "<body><h1>Trains</h1> and <b>gardens</b></body></html>\n");
    write_work_file("notes.txt", "plain notes about trains\n");
    return true;
  }();
  (void)tree;
  write_work_file("fuzz.conf", input_text(data, size));
  // The paths and the index file are given, so the file cannot send the run
  // anywhere else.
  run_kwest({"-c", "fuzz.conf", "-i", "page.html", "notes.txt", "-f", "conf.idx"});
  run_kwest({"-w", "trains or author=ann", "-C", "fuzz.conf", "-f", "conf.idx", "-p", "author"});
  return 0;
}
