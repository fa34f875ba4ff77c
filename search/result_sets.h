// Result sets: the files that one part of a query found, each with a rank
// and the structure bits where its words occur, in a defined order that
// breaks ties when the hits are sorted. The set operations give exactly the
// sets, orders and ranks of the query language: "and" keeps the running mean
// of the ranks in the left set's order, "or" sums ranks in the order of the
// 101-bucket rank accumulator, "not" is the complement with rank 1000.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kwest {

// The rank of every file that "not" finds.
constexpr int32_t kComplementRank = 1000;

struct ResultEntry {
  int32_t file_number = 0;
  int32_t rank = 0;
  int32_t structure = 0;  // StructureFlags bits
};

class RankAccumulator;
class FrozenSet;

// A result set. A set made by "or" is kept in its accumulator until its
// entries are needed, so that a chain of "or"s (a wildcard's expansions)
// costs time in proportion to its entries, not to their square.
class ResultSet {
 public:
  ResultSet();
  explicit ResultSet(std::vector<ResultEntry> entries);
  ResultSet(ResultSet&& other) noexcept;  // leaves other empty
  ResultSet& operator=(ResultSet&& other) noexcept;
  ~ResultSet();

  bool empty() const;
  size_t size() const;
  // The entries in the set's order.
  const std::vector<ResultEntry>& entries();
  // The entries in the set's order, leaving the set empty.
  std::vector<ResultEntry> release();

  // "file:rank:structure" lines, one per entry, for tests and diagnostics.
  std::string describe();

 private:
  friend class FrozenSet;
  friend ResultSet or_results(ResultSet left, ResultSet right);
  friend ResultSet and_results(ResultSet& left, const FrozenSet& right, int n);
  std::vector<ResultEntry> list_;
  std::unique_ptr<RankAccumulator> accumulated_;  // when set, list_ is not yet built
  uint64_t copy_of_ = 0;                          // the serial of the FrozenSet that it equals, 0 if none
};

// Where the entries of each file stand in a list of entries: in a table by
// file number when the numbers are dense enough, otherwise in a sorted list.
// Built in time linear in the entries (plus a sort when sparse), so that
// "and" with a set costs the other side's size, not a search per entry.
class FileIndex {
 public:
  FileIndex() = default;
  explicit FileIndex(const std::vector<ResultEntry>& entries);

  // No file has more than one entry.
  bool unique_files() const { return unique_; }

  // Calls visit(position) for each entry of the file, in list order.
  template <typename Visit>
  void for_file(int32_t file_number, Visit&& visit) const {
    if (!dense_) {
      auto it = std::lower_bound(sorted_.begin(), sorted_.end(), std::make_pair(file_number, uint32_t{0}));
      for (; it != sorted_.end() && it->first == file_number; ++it) visit(it->second);
      return;
    }
    if (file_number < 0 || static_cast<size_t>(file_number) >= first_.size()) return;
    for (uint32_t at = first_[static_cast<size_t>(file_number)]; at != 0; at = next_[at - 1]) visit(at - 1);
  }

 private:
  bool dense_ = false;
  bool unique_ = true;
  std::vector<uint32_t> first_;                       // dense: 1 + position of the file's first entry, 0 for none
  std::vector<uint32_t> next_;                        // dense: 1 + position of the same file's next entry, 0 for none
  std::vector<std::pair<int32_t, uint32_t>> sorted_;  // sparse: (file number, position), ascending
};

// A result set kept for many combinations (a word or a wildcard that the
// query names more than once): its entries never change, and its index by
// file number is built once. One search uses it at a time.
class FrozenSet {
 public:
  FrozenSet() = default;
  explicit FrozenSet(ResultSet set);
  const std::vector<ResultEntry>& entries() const { return entries_; }
  // Built when first asked for: most sets are only ever or-ed.
  const FileIndex& index() const;
  // A set with the same entries, which "and" with this set knows as equal.
  ResultSet copy() const;

 private:
  friend ResultSet and_results(ResultSet& left, const FrozenSet& right, int n);
  std::vector<ResultEntry> entries_;
  mutable std::unique_ptr<FileIndex> index_;
  uint64_t serial_ = 0;  // unique among the frozen sets of the process
};

// Every pair of a left entry and a right entry with the same file number, in
// the left set's order (right-set order within one left entry): rank
// (left * n + right) / (n + 1), structure left & right. n below 1 counts as 1.
// A set equal to a frozen set with one entry per file gives itself: every
// rank is (r * n + r) / (n + 1) = r, so a repeated operand costs nothing.
ResultSet and_results(ResultSet& left, ResultSet& right, int n);
ResultSet and_results(ResultSet& left, const FrozenSet& right, int n);

// An empty side gives the other side unchanged. Otherwise every entry of the
// left, then of the right set goes into the accumulator: a file already
// there adds its rank and ORs its bits; a new one goes to the head of the
// chain of its bucket (string_hash of its decimal number, modulo 101). The
// set is the buckets from 0 to 100, each chain from its head.
ResultSet or_results(ResultSet left, ResultSet right);

// Every file of an index with file_count files (numbered as the indexer
// numbers them) that the operand lacks, ascending, rank kComplementRank,
// structure kAllStructure.
ResultSet not_results(ResultSet& operand, int file_count);

}  // namespace kwest
