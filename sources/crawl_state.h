// CrawlState is what the crawler keeps for the whole run, across start URLs:
// the pages already queued, the sites with their delays and robots rules, and
// the private directory where the spider leaves its result files. A page
// queued once is never queued again in the same run; a site's robots rules,
// once fetched, never change.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/temporaries.h"
#include "sources/crawl_clock.h"
#include "sources/spider.h"

namespace kwest {

// One site (a server, or a group of servers declared equivalent).
struct ServerEntry {
  std::string base;                     // method "://" server "/"
  int64_t last_retrieval = 0;           // time of the last spider run for the site; 0: none yet
  std::string robots_agent;             // user agent of the robots record in force; empty: none
  std::vector<std::string> disallowed;  // path prefixes that robots.txt forbids
};

// The URLs queued so far, in 1009 buckets by the hash of their path.
struct VisitedSet {
  std::vector<std::vector<std::string>> buckets;  // sized on first use
};

// A private directory of the crawler's own under the configured temporary
// directory, where every spider run leaves its three result files. The
// directory and everything in it go when the object goes.
class ResultDirectory {
 public:
  // Creates the directory; false (with errno set) when it cannot be made.
  bool create(const std::string& parent);

  const std::string& path() const { return directory_.path(); }
  // The prefix handed to the spider: the directory, "/dedovizezud@" and the
  // process id.
  const std::string& prefix() const { return prefix_; }
  std::string response_file() const { return prefix_ + ".response"; }
  std::string contents_file() const { return prefix_ + ".contents"; }
  std::string links_file() const { return prefix_ + ".links"; }
  // Removes the three result files; a missing file is no error.
  void remove_results() const;

 private:
  PrivateDirectory directory_;
  std::string prefix_;
};

struct CrawlState {
  VisitedSet visited;
  std::list<ServerEntry> servers;            // newest first; entries never move
  std::unique_ptr<ResultDirectory> results;  // made by the first spider run

  // The outside world. Tests point these at scripted stand-ins; when null
  // the crawler runs perl and uses the system clock.
  Spider* spider = nullptr;
  CrawlClock* clock = nullptr;
  PerlSpider perl_spider;
  SystemClock system_clock;

  Spider& active_spider() { return spider ? *spider : perl_spider; }
  CrawlClock& active_clock() { return clock ? *clock : system_clock; }
};

}  // namespace kwest
