// Fuzzes index reading and search: the input's first line is the query, the
// rest an index file, searched plainly, with delimiters, properties and
// structure letters, and with the query's quotes as phrases (-P; the index
// has no stored text, so each phrase is its words joined by "and").
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kwest::fuzz;
  const std::string_view input = input_text(data, size);
  const size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  const std::string query(input.substr(0, newline));
  write_work_file("search.idx", input.substr(newline + 1));
  run_kwest({"-w", query, "-f", "search.idx"});
  run_kwest({"-w", query, "-f", "search.idx", "-d", "|", "-p", "author", "description", "-t", "tHB", "-m", "5"});
  run_kwest({"-w", query, "-P", "-f", "search.idx"});
  return 0;
}
