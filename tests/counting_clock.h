// The clock of a test's deadline: it counts its reads, and from the read
// numbered `passes_at` on it shows the deadline passed. One test at a time.
#pragma once

#include <chrono>

#include "search/deadline.h"

namespace kwest::test {

struct CountingClock {
  static inline int reads = 0;
  static inline int passes_at = 0;
  static Deadline::Clock::time_point now() {
    return Deadline::Clock::time_point(std::chrono::hours(++reads >= passes_at ? 2 : 0));
  }
  // Starts counting anew: the deadline passes at that read.
  static void pass_at(int read) {
    reads = 0;
    passes_at = read;
  }
  static Deadline passing_at(int read) {
    pass_at(read);
    return Deadline(Deadline::Clock::time_point(std::chrono::hours(1)), &now);
  }
};

}  // namespace kwest::test
