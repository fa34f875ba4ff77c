/*
 * Pins the built-in defaults, so that a changed byte or value fails a test. Each default character
 * set is turned into hex text and compared with a string put together from the pieces the sets
 * share and the bytes special to that set, which checks order as well as content. A freshly
 * constructed Settings must then carry those same sets next to its limits, flags and empty lists.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace kwest {
namespace {

using test::hex;

// The run of accented letters and marks that all three default sets share.
const std::string kAccented =
    "C0 C1 C2 C3 C4 C5 C6 C7 C8 C9 CA CB CC CD CE CF D0 D1 D2 D3 D4 D5 D6 D8 8C 8A D9 DA DB DC DD 9F DE "
    "E0 E1 E2 E3 E4 E5 E6 E7 E8 E9 EA EB EC ED EE EF F0 F1 F2 F3 F4 F5 F6 F8 9C 9A DF F9 FA FB FC FD FE FF "
    "B8 A1 BF";
const std::string kAtoZ = hex("abcdefghijklmnopqrstuvwxyz");

// The sizes follow from the pieces: 26 letters and 70 shared bytes, plus 12 for the word
// characters (108), 14 for the begin characters (110), and 15 and the backslash 5C for the end
// characters (112).
TEST(DefaultCharacterSets, ByteForByte) {
  EXPECT_EQ(default_word_characters().size(), 108u);
  EXPECT_EQ(default_begin_characters().size(), 110u);
  EXPECT_EQ(default_end_characters().size(), 112u);
  EXPECT_EQ(hex(default_word_characters()), kAtoZ + " " + kAccented + " " + hex("&0123456789."));
  EXPECT_EQ(hex(default_begin_characters()), kAtoZ + " " + kAccented + " " + hex("&0123456789(\"'"));
  EXPECT_EQ(hex(default_end_characters()), kAtoZ + " 5C " + kAccented + " " + hex(".0123456789,'\")"));
  EXPECT_EQ(default_ignore_last_char(), ";.,')\"");
  EXPECT_EQ(default_ignore_first_char(), "('\"");
}

TEST(Settings, Defaults) {
  const Settings s;
  EXPECT_EQ(s.verbosity, 3);
  EXPECT_FALSE(s.verbosity_given);
  EXPECT_TRUE(s.index_dirs.empty());
  EXPECT_TRUE(s.index_files.empty());
  EXPECT_TRUE(s.config_files.empty());
  EXPECT_EQ(s.query, "");
  EXPECT_EQ(s.max_results, -1);
  EXPECT_FALSE(s.follow_symlinks);
  EXPECT_FALSE(s.delimiter_given);
  EXPECT_EQ(s.ignore_limit_percent, 99);
  EXPECT_EQ(s.ignore_limit_count, 10000);
  EXPECT_EQ(s.min_word_limit, 1);
  EXPECT_EQ(s.index_comments, 1);
  EXPECT_EQ(s.max_word_limit, 40);
  EXPECT_EQ(s.word_characters, default_word_characters());
  EXPECT_EQ(s.begin_characters, default_begin_characters());
  EXPECT_EQ(s.end_characters, default_end_characters());
  EXPECT_TRUE(s.replace_rules.empty());
  EXPECT_TRUE(s.no_contents.empty());
  // The joined text is empty only if all four strings are.
  EXPECT_EQ(s.index_name + s.index_description + s.index_pointer + s.index_admin, "");
  EXPECT_FALSE(s.use_stemming);
  EXPECT_FALSE(s.ignore_total_word_count);
}

}  // namespace
}  // namespace kwest
