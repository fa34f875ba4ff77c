// Fuzzes the spider's result files: the input holds the answers of the
// crawl's spider runs, three parts each (response, contents, links, split at
// "--next--" lines), given out in turn; robots.txt is not found.
#include <vector>

#include "fuzz_crawl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kwest::fuzz;
  static const std::string_view not_found = "404\n";
  const std::vector<std::string_view> parts = split_input(input_text(data, size));
  size_t next = 0;
  FuzzSpider spider([&](const std::string& url, int) {
    if (url == "http://fuzz.test/robots.txt" || next >= parts.size()) return SpiderAnswer{&not_found};
    SpiderAnswer answer{&parts[next]};
    if (next + 1 < parts.size()) answer.contents = &parts[next + 1];
    if (next + 2 < parts.size()) answer.links = &parts[next + 2];
    next += 3;
    return answer;
  });
  run_crawl(spider);
  return 0;
}
