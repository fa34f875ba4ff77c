/*
 * Tests how an index store numbers files, merges the occurrences of a word into locations, puts
 * its words in order, ranks them and drops the common ones. The word tests fill a store through
 * add_word, then read it back with find or pass its nodes through sort_nodes, whose result is also
 * what remove_common_words takes. The rank test needs no store and calls compute_rank directly.
 * For the sort on ties the reference is std::sort with WordOrder::less instead of a written-out
 * order.
 */
#include "index/store.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/stop_words.h"
#include "core/structure_flags.h"
#include "index/ranking.h"
#include "index_builder.h"

namespace kwest {
namespace {

using test::add_word;

// The k-th file gets k + (k - 1) / 127 in integer division: k = 127 gives 127, k = 128 gives 129
// and k = 255 gives 257. The way back is n - n / 128, so 129 is position 128. The loop holds
// next_file_number, file_number_at and file_number_position to the same sequence, since a change
// to one of them alone would break the mapping.
TEST(FileNumbers, SkipMultiplesOf128) {
  IndexStore store;
  std::vector<int32_t> numbers;
  for (int i = 0; i < 300; ++i) numbers.push_back(store.next_file_number());
  EXPECT_EQ(numbers[0], 1);
  EXPECT_EQ(numbers[2], 3);
  EXPECT_EQ(numbers[126], 127);
  EXPECT_EQ(numbers[127], 129);
  EXPECT_EQ(numbers[253], 255);
  EXPECT_EQ(numbers[254], 257);
  for (size_t k = 1; k <= numbers.size(); ++k) {
    EXPECT_EQ(file_number_at(static_cast<int64_t>(k)), numbers[k - 1]) << k;
    EXPECT_EQ(file_number_position(numbers[k - 1]), static_cast<int64_t>(k)) << k;
  }
  EXPECT_EQ(file_number_at(0), 0);
  EXPECT_EQ(file_number_at(128), 129);
  EXPECT_EQ(file_number_position(129), 128);
  EXPECT_EQ(file_number_position(127), 127);
}

// The count printed is the node's file_count, which can differ from the number of locations after
// it. A null node gives "(none)", so a word that is not found fails the comparison instead of
// crashing the test.
std::string locations_text(const WordNode* node) {
  if (!node) return "(none)";
  std::string text = "count " + std::to_string(node->file_count) + ":";
  for (const WordLocation& l : node->locations)
    text += " {" + std::to_string(l.file_number) + " f" + std::to_string(l.frequency) + " e" +
            std::to_string(l.emphasis) + " s" + std::to_string(l.structure) + " m" + std::to_string(l.meta_id) + "}";
  return text;
}

// Occurrences with the same file and meta id share one location: the frequency grows, the
// structure bits are combined (9 and 7 give 15), and each further emphasized occurrence adds 1 to
// the emphasis, so 5 becomes 7 after two more. The file count starts at 1 with the first location,
// and a later location raises it only if it begins without emphasis. That is why two meta ids in
// one file count 2, while an emphasized second file leaves it at 1.
TEST(StoreWords, CountsLocationsFrequencyEmphasisAndFileCount) {
  const int body = IN_FILE | IN_BODY, title = IN_FILE | IN_TITLE | IN_HEAD;
  struct Occurrence {
    int32_t file, emphasis, structure, meta;
  };
  struct Case {
    const char* what;
    std::vector<Occurrence> occurrences;
    const char* expected;
  } cases[] = {
      {"two files", {{1, 0, body, 1}, {1, 0, body, 1}, {2, 0, body, 1}}, "count 2: {1 f2 e0 s9 m1} {2 f1 e0 s9 m1}"},
      {"meta id makes a second location",
       {{1, 0, body, 1}, {1, 0, body, 2}},
       "count 2: {1 f1 e0 s9 m1} {1 f1 e0 s9 m2}"},
      {"emphasized first, twice more",
       {{1, 5, title, 1}, {1, 5, title, 1}, {1, 5, title, 1}},
       "count 1: {1 f3 e7 s7 m1}"},
      {"body then title", {{1, 0, body, 1}, {1, 5, title, 1}}, "count 1: {1 f2 e1 s15 m1}"},
      {"emphasized location leaves file count",
       {{1, 0, body, 1}, {2, 5, title, 1}},
       "count 1: {1 f1 e0 s9 m1} {2 f1 e5 s7 m1}"},
  };
  for (const Case& c : cases) {
    IndexStore store;
    for (const Occurrence& o : c.occurrences) add_word(store, "word", o.file, o.emphasis, o.structure, o.meta);
    EXPECT_EQ(locations_text(store.find("word")), c.expected) << c.what;
    EXPECT_EQ(store.unique_word_count(), 1u) << c.what;
  }
}

TEST(StoreWords, SortedNodesFollowWordOrder) {
  IndexStore store;
  for (const char* w : {"zeta", "beta", "9lives", "alpha", "\xE9t\xE9", "alp"}) add_word(store, w, 1, 0, 9, 1);
  // The repeated word must join the existing node, so seven calls leave six unique words.
  add_word(store, "beta", 1, 0, 9, 1);
  EXPECT_EQ(store.unique_word_count(), 6u);
  // Letters, then digits, then the accented letters, as the word characters list them.
  WordOrder order("abcdefghijklmnopqrstuvwxyz0123456789\xE9");
  std::string text;
  for (const WordNode* node : sort_nodes(store.nodes(), order)) text += node->word + " ";
  EXPECT_EQ(text, "alp alpha beta zeta 9lives \xE9t\xE9 ");
}

// The sort compares short keys first; words that agree in their first eight
// bytes, that are prefixes of one another, that hold bytes above 127 or a 0
// byte, or whose first bytes are missing from the set (and so share a
// position) must still come out in word order.
TEST(StoreWords, SortedNodesAgreeWithWordOrderOnTies) {
  using namespace std::string_literals;
  // The s suffix keeps the 0 bytes. As plain literals, both words would end at "ab" and merge into
  // one node, leaving the sorted list shorter than the expected one.
  const std::vector<std::string> words = {"prefixed-words-a",
                                          "prefixed-words-b",
                                          "prefixed-words",
                                          "prefixed",
                                          "prefixe",
                                          "p",
                                          "",
                                          "ab\xFF",
                                          "ab\x7F",
                                          "ab",
                                          "ab\0"s,
                                          "ab\0c"s,
                                          "#hash",
                                          "@at",
                                          "\xE9t\xE9",
                                          "\xE9",
                                          "zz",
                                          "9",
                                          "99999999x"};
  IndexStore store;
  for (const std::string& w : words) add_word(store, w, 1, 0, 9, 1);
  // The sets go from full to empty. With the empty set no byte has a position of its own, so the
  // order rests entirely on how ties are broken; less must still tell any two different words
  // apart, or the two sorts could disagree.
  for (const std::string& set : {"abcdefghijklmnopqrstuvwxyz0123456789"s, "9zpa"s, ""s}) {
    const WordOrder order(set);
    std::vector<std::string> expected = words;
    std::sort(expected.begin(), expected.end(),
              [&](const std::string& a, const std::string& b) { return order.less(a, b); });
    std::vector<std::string> sorted;
    for (const WordNode* node : sort_nodes(store.nodes(), order)) sorted.push_back(node->word);
    EXPECT_EQ(sorted, expected) << set;
  }
}

// The rows pin the limits as well as ordinary values: emphasis 5 multiplies 1160 to 5800, a tiny
// result is raised to 1, zero words do not divide, and a huge product stops at INT32_MAX. With
// ignore_total set, 7 words and 0 words give the same rank.
TEST(ComputeRank, WorkedValues) {
  struct Case {
    int32_t frequency, file_count, words, emphasis;
    bool ignore_total;
    int32_t rank;
  } cases[] = {
      {1, 1, 100, 0, false, 1160},
      {6, 1, 100, 0, false, 1179},
      {1, 1, 100, 5, false, 5800},
      {10, 2, 50, 0, false, 1230},
      {1, 3, 1000000, 0, false, 1},
      {100, 1, 7, 0, true, 1460},
      {100, 1, 0, 0, true, 1460},
      {1, 1, 151, 0, false, 769},
      {1, 1, 0, 0, false, 1},
      {1, 1, 0, 5, false, 5},
      {1, 1, 1, 2000000000, false, INT32_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compute_rank(c.frequency, c.file_count, c.words, c.emphasis, c.ignore_total), c.rank)
        << c.frequency << "," << c.file_count << "," << c.words << "," << c.emphasis;
  }
}

TEST(RemoveCommonWords, ShareAndMinimumCount) {
  IndexStore store;
  add_word(store, "rare", 1, 0, 9, 1);
  add_word(store, "known", 1, 0, 9, 1);
  for (int32_t file : {1, 2}) add_word(store, "common", file, 0, 9, 1);
  // This second location brings "known" to 2 of 4 files, the same 50 percent as "common". With one
  // location it would stay, as "rare" does, and the call would return 1.
  add_word(store, "known", 3, 0, 9, 1);
  StopWordTable stop_words;
  stop_words.add("known");
  RemovedWordList removed;
  WordOrder order("abcdefghijklmnopqrstuvwxyz");
  // 4 files, 50 percent, at least 2 locations: "common" (q = 50) goes, "rare" (h = 1) stays;
  // "known" counts as removed but is not listed as new.
  EXPECT_EQ(remove_common_words(sort_nodes(store.nodes(), order), 4, 50, 2, stop_words, removed), 2);
  // The call also writes to the stop word table it reads, so a removed word is a stop word from
  // then on. The store's unique word count still includes it.
  EXPECT_TRUE(stop_words.contains("common"));
  EXPECT_FALSE(stop_words.contains("rare"));
  EXPECT_EQ(removed.words(), std::vector<std::string>{"common"});
  EXPECT_EQ(store.unique_word_count(), 3u);

  // With the defaults only a word with 10000 locations goes.
  StopWordTable defaults;
  RemovedWordList none;
  EXPECT_EQ(remove_common_words(sort_nodes(store.nodes(), order), 2, 99, 10000, defaults, none), 0);
  IndexStore big;
  // The numbers come from file_number_at because a plain 1 to 10000 would include multiples of
  // 128, which are never file numbers. The word is in all 10000 files, so it meets both the 99
  // percent share and the minimum of 10000 locations.
  for (int32_t i = 1; i <= 10000; ++i) add_word(big, "every", file_number_at(i), 0, 9, 1);
  EXPECT_EQ(remove_common_words(sort_nodes(big.nodes(), order), 10000, 99, 10000, defaults, none), 1);
  // An index run without files removes nothing.
  EXPECT_EQ(remove_common_words(sort_nodes(store.nodes(), order), 0, 0, 0, defaults, none), 0);
}

}  // namespace
}  // namespace kwest
