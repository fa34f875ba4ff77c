/*
 * Checks the byte classes and case folding against ranges written out as plain comparisons, and
 * the string hash against fixed bucket numbers for both table sizes.
 */
#include "core/chars.h"

#include <gtest/gtest.h>

#include "core/hash.h"

namespace kwest {
namespace {

// Every byte belongs to exactly the classes of the fixed ASCII table, and
// bytes 128 to 255 to none.
TEST(Chars, FixedClassificationOfAllBytes) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end.
  for (int b = 0; b < 256; ++b) {
    const unsigned char c = static_cast<unsigned char>(b);
    const bool space = b == 32 || (b >= 9 && b <= 13);
    const bool upper = b >= 'A' && b <= 'Z';
    const bool lower = b >= 'a' && b <= 'z';
    const bool digit = b >= '0' && b <= '9';
    const bool punct = (b >= 33 && b <= 47) || (b >= 58 && b <= 64) || (b >= 91 && b <= 96) || (b >= 123 && b <= 126);
    const bool control = b <= 31 || b == 127;
    EXPECT_EQ(is_space(c), space) << b;
    EXPECT_EQ(is_upper(c), upper) << b;
    EXPECT_EQ(is_lower(c), lower) << b;
    EXPECT_EQ(is_letter(c), upper || lower) << b;
    EXPECT_EQ(is_digit(c), digit) << b;
    EXPECT_EQ(is_punct(c), punct) << b;
    EXPECT_EQ(is_control(c), control) << b;
    EXPECT_EQ(fold(c), upper ? b + 32 : b) << b;
  }
}

// The bucket depends on the table size as well as the text: "abc" falls in 0 of the small table
// and 499 of the large one. A number must land where its decimal text does.
TEST(StringHash, KnownBuckets) {
  EXPECT_EQ(string_hash("", kSmallBuckets), 0u);
  EXPECT_EQ(string_hash("", kLargeBuckets), 0u);
  EXPECT_EQ(string_hash("abc", kSmallBuckets), 0u);
  EXPECT_EQ(string_hash("abc", kLargeBuckets), 499u);
  EXPECT_EQ(string_hash("the", kSmallBuckets), 65u);
  EXPECT_EQ(string_hash("\xE9", kSmallBuckets), 45u);  // the byte counts as -23
  EXPECT_EQ(number_hash(42, kLargeBuckets), string_hash("42", kLargeBuckets));
}

}  // namespace
}  // namespace kwest
