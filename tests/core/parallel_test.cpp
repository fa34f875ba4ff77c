/*
 * Checks that run_side_by_side runs each task once and lets all end before an error comes out, and
 * that useful_threads follows the affinity mask and KWEST_THREADS. The mask and the variable
 * outlast a test, so both are put back.
 */
#include "core/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace kwest {
namespace {

TEST(RunSideBySide, EveryTaskOnceAndTheFirstErrorAfterAll) {
  std::vector<std::atomic<int>> runs(6);
  run_side_by_side(runs.size(), [&](size_t i) { ++runs[i]; });
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);

  run_side_by_side(0, [](size_t) { FAIL() << "no task to run"; });

  std::atomic<int> ended{0};
  EXPECT_THROW(run_side_by_side(4,
                                [&](size_t i) {
                                  // Counted before the throw, so the two failing tasks are among
                                  // the 4 as well.
                                  ++ended;
                                  if (i == 1 || i == 3) throw std::runtime_error("task " + std::to_string(i));
                                }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), 4);
}

// The count follows the affinity mask, as taskset sets it, not the machine.
TEST(UsefulThreads, AsManyAsTheAffinityMaskAllows) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(useful_threads(), static_cast<unsigned>(CPU_COUNT(&saved)));
  // CPU 0 may be outside the mask, so the lowest allowed one is looked up.
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(useful_threads(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

// KWEST_THREADS lowers the count; a value that is no number from 1 on is
// not taken.
TEST(UsefulThreads, KwestThreadsSetsTheMost) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const unsigned all = static_cast<unsigned>(CPU_COUNT(&allowed));
  // On a single allowed CPU "2" still gives 1, hence the min; "2x" is refused whole, not read as
  // 2.
  const struct {
    const char* value;
    unsigned threads;
  } cases[] = {{"1", 1},  {"2", std::min(2u, all)},     {"100000", all}, {"0", all}, {"-2", all}, {"2x", all},
               {"", all}, {"99999999999999999999", all}};
  for (const auto& c : cases) {
    ::setenv("KWEST_THREADS", c.value, 1);
    EXPECT_EQ(useful_threads(), c.threads) << c.value;
  }
  ::unsetenv("KWEST_THREADS");
  EXPECT_EQ(useful_threads(), all);
}

}  // namespace
}  // namespace kwest
