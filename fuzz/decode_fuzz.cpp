// Fuzzes decoding: the input is an index file, listed with file numbers and
// with paths.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kwest::fuzz;
  write_work_file("decode.idx", input_text(data, size));
  run_kwest({"-D", "decode.idx"});
  run_kwest({"-D", "decode.idx", "-v", "4"});
  return 0;
}
