/*
 * Exercises the stop word table, its bucket hash, the built-in list and the record of removed
 * words. Tables are filled with add or add_builtin, then questioned through contains and size, or
 * walked with for_each, which enumerate gathers into a vector so that order can be compared too.
 * The expected orders follow from the hash values checked first: lower buckets come earlier.
 */
#include "config/stop_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/hash.h"

namespace kwest {
namespace {

std::vector<std::string> enumerate(const StopWordTable& table) {
  std::vector<std::string> words;
  table.for_each([&](const std::string& word) { words.push_back(word); });
  return words;
}

TEST(StringHash, KnownValues) {
  struct Case {
    std::string text;
    uint32_t modulus;
    uint32_t bucket;
  } cases[] = {
      {"abc", kSmallBuckets, 0},   {"abc", kLargeBuckets, 499}, {"the", kSmallBuckets, 65},
      {"\xE9", kSmallBuckets, 45}, {"", kSmallBuckets, 0},      {"", kLargeBuckets, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(string_hash(c.text, c.modulus), c.bucket) << c.text << " % " << c.modulus;
}

TEST(StopWordTable, HoldsEachWordOnceAndComparesExactly) {
  StopWordTable table;
  EXPECT_FALSE(table.contains("the"));
  // The second "we" must change nothing, so the size is 2 after three calls of add.
  table.add("we");
  table.add("we");
  table.add("the");
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(enumerate(table), (std::vector<std::string>{"we", "the"}));  // buckets 53, 65
  EXPECT_TRUE(table.contains("the"));
  EXPECT_FALSE(table.contains("The"));
  // A prefix of a held word is no match, nor is another case of its letters.
  EXPECT_FALSE(table.contains("th"));
  EXPECT_FALSE(table.contains(""));
}

// The lookup table grows as words come; every word stays found, by itself or
// with its hash given, and near misses stay unknown.
TEST(StopWordTable, ManyWordsStayFound) {
  StopWordTable table;
  for (int k = 0; k < 3000; ++k) table.add("w" + std::to_string(k));
  EXPECT_EQ(table.size(), 3000u);
  for (int k = 0; k < 3000; ++k) {
    const std::string word = "w" + std::to_string(k);
    EXPECT_TRUE(table.contains(word)) << word;
    EXPECT_TRUE(table.contains(word, word_hash(word))) << word;
    EXPECT_FALSE(table.contains(word + "x")) << word;
    EXPECT_FALSE(table.contains("W" + word.substr(1))) << word;
  }
}

TEST(StopWordTable, EnumeratesByBucketNewestFirst) {
  StopWordTable table;
  // "the" goes in first and comes out last, since bucket 65 is walked after bucket 0; inside
  // bucket 0 the later "aek" precedes "abc".
  for (const char* word : {"the", "abc", "aek"}) table.add(word);
  // "abc" and "aek" share bucket 0, "the" is in 65.
  EXPECT_EQ(enumerate(table), (std::vector<std::string>{"aek", "abc", "the"}));
}

TEST(StopWordTable, BuiltinListPuts336WordsInOrder) {
  const auto& list = builtin_stop_words();
  ASSERT_EQ(list.size(), 337u);
  EXPECT_EQ(list.front(), "a");
  EXPECT_EQ(list.back(), "yourselves");
  // The list names "we" twice, so its 337 entries leave 336 words in a table.
  EXPECT_EQ(std::count(list.begin(), list.end(), "we"), 2);
  // Alphabetical but for "i.e." right after "ie".
  auto ie = std::find(list.begin(), list.end(), "ie");
  ASSERT_NE(ie, list.end());
  EXPECT_EQ(*(ie + 1), "i.e.");
  // Both pairs that touch "i.e." are passed over: '.' sorts before any letter, so "i.e." after
  // "ie" steps backwards.
  for (auto it = list.begin() + 1; it != list.end(); ++it)
    if (*it != "i.e." && *(it - 1) != "i.e.") {
      EXPECT_LE(*(it - 1), *it);
    }

  StopWordTable table;
  table.add_builtin();
  EXPECT_EQ(table.size(), 336u);
  std::vector<std::string> words = enumerate(table);
  // A set drops repeats, so 336 here means that the walk gave no word twice.
  EXPECT_EQ(std::set<std::string>(words.begin(), words.end()).size(), 336u);
  for (std::string_view word : list) EXPECT_TRUE(table.contains(word)) << word;
  for (size_t i = 1; i < words.size(); ++i)
    EXPECT_LE(string_hash(words[i - 1], kSmallBuckets), string_hash(words[i], kSmallBuckets));
}

TEST(RemovedWordList, RecordsOnlyNewStopWordsInOrder) {
  StopWordTable table;
  table.add("the");
  RemovedWordList removed;
  for (const char* word : {"zebra", "the", "apple"}) {
    // Recording has to come before adding: once the table holds the word, record takes it for an
    // old one and leaves it out.
    removed.record(word, table);
    table.add(word);
  }
  removed.record("zebra", table);  // a stop word by now
  EXPECT_EQ(removed.words(), (std::vector<std::string>{"zebra", "apple"}));
  EXPECT_EQ(removed.count(), 2u);
}

TEST(RemovedWordList, KeepsEveryWordBeyond101) {
  StopWordTable table;
  RemovedWordList removed;
  for (int i = 0; i < 150; ++i) {
    std::string word = "w" + std::to_string(i);
    removed.record(word, table);
    table.add(word);
  }
  ASSERT_EQ(removed.count(), 150u);
  EXPECT_EQ(removed.words().back(), "w149");
}

}  // namespace
}  // namespace kwest
