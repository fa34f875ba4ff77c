// CrawlClock is the crawler's view of time: the current time in whole
// seconds and sleeping, behind an interface so that a scripted crawl can run
// without waiting out the politeness delay.
#pragma once

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace kwest {

class CrawlClock {
 public:
  virtual ~CrawlClock() = default;
  virtual int64_t now() = 0;                // seconds since the epoch
  virtual void sleep(int64_t seconds) = 0;  // returns after at least that long
};

// The system's clock; sleeping resumes after signals until the time is up.
class SystemClock : public CrawlClock {
 public:
  int64_t now() override { return static_cast<int64_t>(std::time(nullptr)); }
  void sleep(int64_t seconds) override {
    if (seconds <= 0) return;
    timespec wanted{static_cast<time_t>(seconds), 0}, left{};
    while (::nanosleep(&wanted, &left) != 0 && errno == EINTR) wanted = left;
  }
};

}  // namespace kwest
