/*
 * Checks that run_side_by_side calls its function once for each index, accepts zero tasks, and
 * throws a task's error only after the other tasks have run.
 */
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace kwest {
namespace {

TEST(RunSideBySide, EveryTaskOnceAndTheFirstErrorAfterAll) {
  EXPECT_GE(useful_threads(), 1u);
  EXPECT_LE(useful_threads(), 4u);

  std::vector<std::atomic<int>> runs(6);
  run_side_by_side(runs.size(), [&](size_t i) { ++runs[i]; });
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);

  run_side_by_side(0, [](size_t) { FAIL() << "no task to run"; });

  // Tasks 1 and 3 throw after counting themselves, so a count of 4 shows that neither error kept
  // another task from running.
  std::atomic<int> ended{0};
  EXPECT_THROW(run_side_by_side(4,
                                [&](size_t i) {
                                  ++ended;
                                  if (i == 1 || i == 3) throw std::runtime_error("task " + std::to_string(i));
                                }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), 4);
}

}  // namespace
}  // namespace kwest
