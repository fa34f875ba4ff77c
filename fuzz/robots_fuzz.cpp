// Fuzzes robots.txt: the input is the site's robots.txt, and the crawl then
// meets a page that links to paths the rules may forbid.
#include "fuzz_crawl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kwest::fuzz;
  static const std::string_view ok_text = "200\ntext/plain\n", ok_html = "200\ntext/html\n";
  static const std::string_view page = "<html><title>Home</title><body>home page</body></html>";
  static const std::string_view links =
      "http://fuzz.test/a.html\nhttp://fuzz.test/private/b.html\nhttp://fuzz.test/cgi-bin/c\n"
      "http://fuzz.test/A%20b.html\n";
  const std::string_view robots = input_text(data, size);
  FuzzSpider spider([&](const std::string& url, int) {
    if (url == "http://fuzz.test/robots.txt") return SpiderAnswer{&ok_text, &robots, nullptr};
    return SpiderAnswer{&ok_html, &page, &links};
  });
  run_crawl(spider);
  return 0;
}
