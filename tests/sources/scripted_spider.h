// Stand-ins for the crawler's outside world: a spider that answers from a
// script of pages instead of fetching, a clock that only moves when the
// crawler sleeps, and run tables wired to both.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/output.h"
#include "sources/crawl_clock.h"
#include "sources/spider.h"
#include "support.h"

namespace kwest::test {

struct ScriptedPage {
  int exit_status = 0;
  std::optional<std::string> response;  // the response file; none: not written
  std::optional<std::string> contents;
  std::optional<std::string> links;
};

inline ScriptedPage html_page(const std::string& links, const std::string& body = "<html></html>") {
  return ScriptedPage{0, "200\ntext/html\n", body, links};
}
inline ScriptedPage redirect_to(const std::string& target) {
  return ScriptedPage{0, "301\n" + target + "\n", std::nullopt, std::nullopt};
}

class ScriptedSpider : public Spider {
 public:
  std::map<std::string, ScriptedPage> pages;  // by URL; others answer 404
  std::vector<std::string> runs;              // every URL run, in order
  std::vector<std::string> prefixes;          // the prefix of every run
  std::vector<std::string> scripts;           // the script path of every run

  int run(const std::string& script, const std::string& prefix, const std::string& url) override {
    runs.push_back(url);
    prefixes.push_back(prefix);
    scripts.push_back(script);
    auto found = pages.find(url);
    ScriptedPage page = found != pages.end() ? found->second : ScriptedPage{0, "404\n", std::nullopt, std::nullopt};
    if (page.response) write_file(prefix + ".response", *page.response);
    if (page.contents) write_file(prefix + ".contents", *page.contents);
    if (page.links) write_file(prefix + ".links", *page.links);
    return page.exit_status;
  }
};

class ScriptedClock : public CrawlClock {
 public:
  int64_t time = 1000000;
  std::vector<int64_t> sleeps;

  int64_t now() override { return time; }
  void sleep(int64_t seconds) override {
    sleeps.push_back(seconds);
    time += seconds;
  }
};

// Run tables whose crawler talks to a scripted spider and clock, with its
// result directory under a test directory.
struct ScriptedCrawl {
  StringOutput out, console;
  TestTables run{out, console};
  TempDir tmp;
  ScriptedSpider spider;
  ScriptedClock clock;

  ScriptedCrawl() {
    run.http.tmpdir = tmp.path();
    run.crawl.spider = &spider;
    run.crawl.clock = &clock;
  }
  void page(const std::string& url, ScriptedPage p) { spider.pages[url] = std::move(p); }
  // The console without the word-count lines, whose numbers are the parser's.
  std::string progress() const {
    std::istringstream lines(console.text());
    std::string line, kept;
    while (std::getline(lines, line)) {
      if (line.rfind(" (", 0) != 0) kept += line + "\n";
    }
    return kept;
  }
};

}  // namespace kwest::test
