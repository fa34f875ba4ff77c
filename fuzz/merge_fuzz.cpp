// Fuzzes merging: the input holds two index files (split at a "--next--"
// line), merged into a third, which is then decoded.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kwest::fuzz;
  const auto parts = split_input(input_text(data, size));
  write_work_file("one.idx", parts[0]);
  write_work_file("two.idx", parts.size() > 1 ? parts[1] : std::string_view());
  run_kwest({"-M", "one.idx", "two.idx", "one.idx", "merged.idx", "-v", "1"});
  run_kwest({"-D", "merged.idx", "-v", "4"});
  return 0;
}
