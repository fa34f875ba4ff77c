// A Deadline is the time by which a search must end. The search asks it
// between index files, between word lookups and every so often while it
// lists the words of a wildcard or reads its hits; once the time has come it
// stays passed and the search ends as timed out. A search without one runs to
// its end.
#pragma once

#include <chrono>

namespace kwest {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;
  using ReadClock = Clock::time_point (*)();

  // No time limit: never passes.
  Deadline() = default;
  // Passes at `at` by the clock that `now` reads (a test's own clock, say).
  explicit Deadline(Clock::time_point at, ReadClock now = &Clock::now) : at_(at), now_(now), limited_(true) {}

  // Reads the clock: true once the time has come, and from then on.
  bool passed() {
    if (!passed_ && limited_) passed_ = now_() >= at_;
    return passed_;
  }
  // True when a check has found the time passed; reads no clock.
  bool found_passed() const { return passed_; }

 private:
  Clock::time_point at_{};
  ReadClock now_ = &Clock::now;
  bool limited_ = false;
  bool passed_ = false;
};

}  // namespace kwest
