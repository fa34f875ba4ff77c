/*
 * Runs the index command over a crawl whose spider fetches nothing: each run writes its scripted
 * answer as files under the prefix it is given.
 */
#include "fuzz_crawl.h"

namespace kwest::fuzz {

int FuzzSpider::run(const std::string&, const std::string& prefix, const std::string& url) {
  static const std::string_view not_found = "404\n";
  const SpiderAnswer answer = ++runs_ > kMaxRuns ? SpiderAnswer{&not_found} : answer_(url, runs_);
  const auto write = [&](const std::string_view* bytes, const char* suffix) {
    // The prefix must lie under the work directory; that directory and its slash are cut off
    // because write_work_file puts them back.
    if (bytes) write_work_file(prefix.substr(work_directory().size() + 1) + suffix, *bytes);
  };
  write(answer.response, ".response");
  write(answer.contents, ".contents");
  write(answer.links, ".links");
  return 0;
}

void run_crawl(FuzzSpider& spider) {
  InstantClock clock;
  run_kwest({"-S", "http", "-i", "http://fuzz.test/", "-f", "crawl.idx", "-v", "3"}, [&](Engine& engine) {
    engine.http.tmpdir = work_directory();
    engine.crawl.spider = &spider;
    engine.crawl.clock = &clock;
  });
}

}  // namespace kwest::fuzz
