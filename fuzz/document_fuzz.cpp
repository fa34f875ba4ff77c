// Fuzzes the document parser: the input is indexed as an HTML or a text
// document (the first byte chooses), and the index written is decoded.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kwest::fuzz;
  if (size == 0) return 0;
  const std::string name = (data[0] & 1) ? "doc.txt" : "doc.html";
  write_work_file(name, input_text(data + 1, size - 1));
  run_kwest({"-i", name, "-f", "doc.idx", "-v", "3"});
  run_kwest({"-D", "doc.idx", "-v", "4"});
  std::remove(kwest::fuzz::work_file(name).c_str());
  return 0;
}
