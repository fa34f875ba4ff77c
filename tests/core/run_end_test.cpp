#include "core/run_end.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace kwest {
namespace {

// "status code printed-by-the-program printed-by-the-library message"
std::string describe(const RunResult& r) {
  return std::to_string(r.status) + " " + std::to_string(r.code) + " " + (r.fatal ? "P" : "-") +
         (r.library_prints() ? "L" : "-") + " " + r.message;
}

// Every ending maps to the program's exit status and the library's result
// code in the one place that both hosts use.
TEST(RunEnd, EachEndingAsBothHostsReportIt) {
  struct Case {
    RunEnd end;
    std::string expected;
  };
  const Case cases[] = {
      {RunEnd::usage(), "1 109 -- "},
      {RunEnd::version_shown(), "0 0 -- "},
      {RunEnd::bad_directives(), "1 109 -- "},
      {RunEnd::illegal_pattern(), "1 109 -- "},
      {RunEnd::invalid_call(), "0 40 -- "},
      {RunEnd::fatal("Specify directories or files to index.", EndCode::kNoPaths),
       "255 106 P- Specify directories or files to index."},
      {RunEnd::fatal("Too many properties to display."), "255 109 PL Too many properties to display."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(run_to_end([&]() -> int { throw c.end; })), c.expected) << c.expected;
  }
}

TEST(RunEnd, CompletedRunsAndOtherExceptions) {
  EXPECT_EQ(describe(run_to_end([] { return 0; })), "0 0 -- ");
  EXPECT_EQ(describe(run_to_end([] { return 104; })), "0 104 -- ");  // a search that ended with an error
  EXPECT_EQ(describe(run_to_end([]() -> int { throw std::bad_alloc(); })),
            "255 109 PL Ran out of memory (could not allocate enough)!");
  EXPECT_EQ(describe(run_to_end([]() -> int { throw std::runtime_error("odd"); })), "255 109 PL odd");
}

}  // namespace
}  // namespace kwest
