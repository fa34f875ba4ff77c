// Fuzzes the document parser: the input is indexed as an HTML or a text
// document, in the byte or the unicode text mode (the first byte chooses),
// the index written is decoded, and searched for the input's first word.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kwest::fuzz;
  if (size == 0) return 0;
  const std::string name = (data[0] & 1) ? "doc.txt" : "doc.html";
  write_work_file(name, input_text(data + 1, size - 1));
  if (data[0] & 2) {
    write_work_file("unicode.conf", "TextMode unicode\n");
    run_kwest({"-c", "unicode.conf", "-i", name, "-f", "doc.idx", "-v", "3"});
  } else {
    run_kwest({"-i", name, "-f", "doc.idx", "-v", "3"});
  }
  run_kwest({"-D", "doc.idx", "-v", "4"});
  const std::string text(input_text(data + 1, size - 1));
  run_kwest({"-w", text.substr(0, text.find_first_of(" \n")).substr(0, 64) + "*", "-f", "doc.idx"});
  std::remove(kwest::fuzz::work_file(name).c_str());
  return 0;
}
