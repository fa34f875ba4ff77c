/*
 * Checks "and", "or" and "not" on result sets, including the order of the entries, since
 * describe() prints them in the order they are held. Small cases pin the arithmetic and the order
 * by hand. Slow reference versions then restate each operation on plain vectors, and random chains
 * of operations run through both, each step working on the result of the one before.
 */
#include "search/result_sets.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/hash.h"
#include "core/structure_flags.h"
#include "index/store.h"

namespace kwest {
namespace {

ResultSet make(std::vector<ResultEntry> entries) { return ResultSet(std::move(entries)); }

// Entries follow the left operand, so 5 stays before 2, and file 7 is dropped because only the
// right side has it. File 5 gets (30 + 11) / 2 = 20 and the bits 9 & 8 = 8.
TEST(AndResults, KeepsTheRunningMeanInLeftOrder) {
  ResultSet red = make({{5, 30, 9}, {2, 8, 3}});
  ResultSet green = make({{2, 4, 1}, {5, 11, 8}, {7, 1, 1}});
  ResultSet both = and_results(red, green, 1);
  EXPECT_EQ(both.describe(), "5:20:8\n2:6:1\n");
  ResultSet blue = make({{5, 5, 8}});
  EXPECT_EQ(and_results(both, blue, 2).describe(), "5:15:8\n");  // (20 * 2 + 5) / 3
  ResultSet low = make({{5, 3, 1}}), empty;
  ResultSet again = make({{5, 20, 8}});
  // An entry stays even when the two sides share no structure bit: 8 & 1 is 0, yet file 5 is kept
  // with (20 + 3) / 2 = 11.
  EXPECT_EQ(and_results(again, low, 0).describe(), "5:11:0\n");  // n below 1 counts as 1
  EXPECT_TRUE(and_results(again, empty, 1).empty());
  EXPECT_TRUE(and_results(empty, again, 1).empty());
}

// Ranks add up and structure bits join: 30 + 11 = 41 and 2 | 8 = 10.
TEST(OrResults, SumsRanksInBucketOrder) {
  ResultSet a = make({{5, 30, 2}}), b = make({{5, 11, 8}});
  EXPECT_EQ(or_results(std::move(a), std::move(b)).describe(), "5:41:10\n");
  // 30 hashes to bucket 13; 4 and 10 share bucket 52, the later one first.
  ResultSet left = make({{4, 1, 1}, {30, 1, 1}}), right = make({{10, 1, 1}});
  EXPECT_EQ(or_results(std::move(left), std::move(right)).describe(), "30:1:1\n10:1:1\n4:1:1\n");
  // With one side empty the other comes back as it is, so 9 stays before 1 and no bucket order is
  // applied.
  ResultSet only = make({{9, 3, 1}, {1, 2, 1}}), none;
  EXPECT_EQ(or_results(std::move(none), std::move(only)).describe(), "9:3:1\n1:2:1\n");  // unchanged
}

TEST(NotResults, IsTheComplementInFileNumberOrder) {
  ResultSet two = make({{2, 7, 1}});
  EXPECT_EQ(not_results(two, 3).describe(), "1:1000:127\n3:1000:127\n");
  ResultSet none;
  ResultSet all = not_results(none, 130);
  ASSERT_EQ(all.size(), 130u);
  // Index 127 holds the 128th file, whose number is therefore 129.
  EXPECT_EQ(all.entries()[127].file_number, 129);  // numbers skip 128
}

// The set operations exactly as the query language defines them, pair by
// pair and chain by chain, to check the faster structures against.
std::vector<ResultEntry> reference_and(const std::vector<ResultEntry>& l, const std::vector<ResultEntry>& r, int n) {
  std::vector<ResultEntry> out;
  if (l.empty() || r.empty()) return out;
  if (n < 1) n = 1;
  // Each matching pair gives an entry, so a file listed twice on one side appears twice in the
  // result. The product is taken in 64 bits because rank times n may not fit in 32.
  for (const ResultEntry& a : l)
    for (const ResultEntry& b : r)
      if (a.file_number == b.file_number)
        out.push_back({a.file_number, static_cast<int32_t>((static_cast<int64_t>(a.rank) * n + b.rank) / (n + 1)),
                       a.structure & b.structure});
  return out;
}

std::vector<ResultEntry> reference_or(const std::vector<ResultEntry>& l, const std::vector<ResultEntry>& r) {
  // These returns come before any merging, so the surviving operand keeps its order and its
  // repeated files.
  if (l.empty()) return r;
  if (r.empty()) return l;
  std::vector<std::vector<ResultEntry>> buckets(101);  // each chain from its head
  auto add = [&](const ResultEntry& e) {
    // The bucket comes from a hash of the number's decimal text, and it decides where the file
    // stands in the result.
    auto& chain = buckets[string_hash(std::to_string(e.file_number), 101)];
    for (ResultEntry& x : chain)
      if (x.file_number == e.file_number) {
        // A file already in the chain keeps its place; only its rank and structure change. This
        // also merges repeats within one operand.
        x.rank += e.rank;
        x.structure |= e.structure;
        return;
      }
    // New files go to the head, so the latest one in a bucket is listed first.
    chain.insert(chain.begin(), e);
  };
  for (const ResultEntry& e : l) add(e);
  for (const ResultEntry& e : r) add(e);
  std::vector<ResultEntry> out;
  for (auto& chain : buckets) out.insert(out.end(), chain.begin(), chain.end());
  return out;
}

// Ranks of the operand play no part, only which files it holds. A file count of 0 gives an empty
// set.
std::vector<ResultEntry> reference_not(const std::vector<ResultEntry>& operand, int file_count) {
  std::vector<ResultEntry> out;
  for (int k = 1; k <= file_count; ++k) {
    const int32_t number = file_number_at(k);
    bool found = false;
    for (const ResultEntry& e : operand) found = found || e.file_number == number;
    if (!found) out.push_back({number, kComplementRank, kAllStructure});
  }
  return out;
}

// Prints a reference list through ResultSet, so both sides of a comparison have the same format.
std::string text(const std::vector<ResultEntry>& entries) {
  ResultSet s(entries);
  return s.describe();
}

// Files far apart, then near ones, then the far ones again: each file keeps
// one entry however the sets find their files.
TEST(OrResults, NumbersFarApartKeepOneEntryPerFile) {
  const std::vector<std::vector<ResultEntry>> operands = {{{1, 1, 1}, {6000, 2, 1}},
                                                          {{-3, 1, 1}, {3000, 1, 2}},
                                                          {{4000, 1, 1}, {2000000000, 4, 1}},
                                                          {{6000, 5, 4}, {5000, 1, 1}, {-3, 2, 2}},
                                                          {{3, 1, 1}, {2000000000, 1, 8}, {4090, 1, 1}}};
  // At the end file 6000 has rank 2 + 5 = 7 and structure 1 | 4 = 5, and file -3 has rank 1 + 2 =
  // 3 and structure 1 | 2 = 3.
  std::vector<ResultEntry> expected;
  ResultSet actual;
  for (const auto& operand : operands) {
    expected = reference_or(expected, operand);
    actual = or_results(std::move(actual), ResultSet(operand));
  }
  EXPECT_EQ(actual.describe(), text(expected));
}

TEST(ResultSets, MatchTheDefinitionOnChainsOfOperations) {
  // The fixed seed makes a failing round and step come up again on the next run.
  std::mt19937 random(7);
  // Mostly the dense numbers of a real index; some far apart and some
  // negative, as a damaged one may hold, which the sets keep apart from them.
  auto file_number = [&](int files) {
    // Of 20 rolls, 14 give a number from 1 to files, 3 one from 3000 to 8999, 2 one up to
    // 2000000000, and 1 one from -49 to 0.
    const unsigned roll = random() % 20;
    if (roll < 14) return static_cast<int32_t>(random() % files + 1);
    if (roll < 17) return static_cast<int32_t>(random() % 6000 + 3000);
    if (roll < 19) return static_cast<int32_t>(random() % 2000000000 + 1);
    return -static_cast<int32_t>(random() % 50);
  };
  auto random_set = [&](int size, int files) {
    // Repeated file numbers are left in, so the operations also meet operands that list a file
    // twice.
    std::vector<ResultEntry> set;
    for (int i = 0; i < size; ++i)
      set.push_back(
          {file_number(files), static_cast<int32_t>(random() % 500 + 1), static_cast<int32_t>(random() % 127 + 1)});
    return set;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<ResultEntry> expected;
    ResultSet actual;
    for (int step = 0; step < 12; ++step) {
      std::vector<ResultEntry> operand = random_set(static_cast<int>(random() % 40), 300);
      // A copy, because "or" moves from right while the reference still needs operand.
      ResultSet right(operand);
      if (random() % 8 == 0) {
        const int file_count = static_cast<int>(random() % 320);
        expected = reference_not(expected, file_count);
        actual = not_results(actual, file_count);
      } else if (random() % 4 == 0) {
        // Includes 0, which has to count as 1.
        int n = static_cast<int>(random() % 4);
        expected = reference_and(expected, operand, n);
        actual = and_results(actual, right, n);
      } else {
        expected = reference_or(expected, operand);
        actual = or_results(std::move(actual), std::move(right));
      }
      // Looking at a set builds its list; most steps leave "or" chains unlooked-at.
      if (step == 11 || random() % 5 == 0) {
        // Stops at the first difference, as later steps would only carry it on.
        ASSERT_EQ(actual.describe(), text(expected)) << "round " << round << " step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace kwest
