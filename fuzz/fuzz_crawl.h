// A crawl for the fuzz targets: a spider that answers from fuzz data instead
// of fetching, and a clock that never waits. The crawl runs the real index
// command with the HTTP source over the site http://fuzz.test/.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "fuzz_run.h"
#include "sources/crawl_clock.h"
#include "sources/spider.h"

namespace kwest::fuzz {

// The three result files of one spider run; a null part is a file not written.
struct SpiderAnswer {
  const std::string_view* response = nullptr;
  const std::string_view* contents = nullptr;
  const std::string_view* links = nullptr;
};

// Answers every spider run through the function, by URL; after kMaxRuns runs
// it answers 404, so that no input can make a crawl long.
class FuzzSpider : public Spider {
 public:
  static constexpr int kMaxRuns = 12;
  explicit FuzzSpider(std::function<SpiderAnswer(const std::string& url, int run)> answer)
      : answer_(std::move(answer)) {}
  int run(const std::string& script, const std::string& prefix, const std::string& url) override;

 private:
  std::function<SpiderAnswer(const std::string&, int)> answer_;
  int runs_ = 0;
};

class InstantClock : public CrawlClock {
 public:
  int64_t now() override { return time_; }
  void sleep(int64_t seconds) override { time_ += seconds; }

 private:
  int64_t time_ = 1000000;
};

// Crawls http://fuzz.test/ with the spider and indexes what it answers.
void run_crawl(FuzzSpider& spider);

}  // namespace kwest::fuzz
