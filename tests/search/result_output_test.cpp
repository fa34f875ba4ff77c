/*
 * Checks how hits are prepared for display: ranks are scaled so that the largest shows as 1000,
 * each hit becomes a line of text, and hits are sorted by rank. The scaling cases sit where
 * single-precision rounding decides the number shown.
 */
#include "search/result_output.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kwest {
namespace {

// The product is cut, not rounded: 7 of 9 gives 777.8 and shows as 777. Anything from 999 up shows
// as 1000, and anything below 1 as 1.
TEST(ScaledRank, Table) {
  const struct {
    int32_t rank, largest;
    int shown;
  } cases[] = {
      {40, 40, 1000},
      {10, 40, 250},
      {3, 3, 1000},  // 3 x 333.33334f falls just above 1000
      {999, 1000, 1000},
      {998, 1000, 998},
      {1, 3000, 1},  // 0.33 shows as 1
      {0, 0, 1},
      {7, 9, 777},
      {22, 22, 1000},
      {19, 22, 863},
      // 1000 / 16777217 rounds once, to just below 1000 / 2^24: 2^21 times it is 124.99...
      {2097152, 16777217, 124},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scaled_rank(c.rank, scale_factor(c.largest)), c.shown) << c.rank << "/" << c.largest;
  // A largest rank of 0 gets the full factor instead of a division by zero.
  EXPECT_EQ(scale_factor(0), 1000.0f);
  // The product is the exact one of the integer rank and the single-precision factor.
  for (int32_t largest : {7, 13, 1000003, 16777215})
    for (int32_t rank = 1; rank <= largest; rank += largest / 97 + 1) {
      const float f = scale_factor(largest);
      // Ranks and the factor's significand have at most 24 bits each here, so the product is exact
      // even where long double is no wider than double.
      long double exact = static_cast<long double>(rank) * static_cast<long double>(f);
      long long t = static_cast<long long>(exact);
      int expected = t > 998 ? 1000 : (t < 1 ? 1 : static_cast<int>(t));
      ASSERT_EQ(scaled_rank(rank, f), expected) << rank << "/" << largest;
    }
}

// The plain form only puts the rank before the line and drops the newline. The delimited form
// always has four fields: a missing title is empty and a missing number is 0.
TEST(HitText, PlainAndDelimitedForms) {
  const PropertyStyle plain{}, dq{true, "\""}, bar{true, "|"};
  const struct {
    const char* line;
    const PropertyStyle* style;
    const char* text;
  } cases[] = {
      {"docs/a.html \"A page\" 512\n", &plain, "1000 docs/a.html \"A page\" 512"},
      {"docs/a.html \"A page\" 512\n", &dq, "1000\"docs/a.html\"A page\"512"},
      {"docs/a.html \"A page\" 512\n", &bar, "1000|docs/a.html|A page|512"},
      {"no quotes here\n", &bar, "1000|no quotes here||0"},
      {"p \"open title\n", &bar, "1000|p|open title|0"},
      {"\"t\"   9", &bar, "1000||t|9"},
      // Read from the right: a double quote in the path forges no field.
      {"q/x\" 99 \"y.txt \"x' 99 'y.txt\" 12\n", &bar, "1000|q/x\" 99 \"y.txt|x' 99 'y.txt|12"},
  };
  for (const auto& c : cases) EXPECT_EQ(hit_text(1000, c.line, *c.style), c.text) << c.line;
}

TEST(OrderHits, DescendingRankTiesInOrder) {
  std::vector<Hit> hits = {{5, 1, 0}, {9, 2, 1}, {5, 3, 2}, {9, 4, 3}, {1, 5, 4}};
  std::vector<Hit> all = hits;
  // A limit of -1 sorts the whole list.
  order_hits(all, -1);
  std::string files;
  for (const Hit& h : all) files += std::to_string(h.file_number);
  EXPECT_EQ(files, "24135");
  order_hits(hits, 3);
  files.clear();
  // With a limit of 3, only the first three places are checked.
  for (int i = 0; i < 3; ++i) files += std::to_string(hits[i].file_number);
  EXPECT_EQ(files, "241");
}

}  // namespace
}  // namespace kwest
