// Result sets: the files that one part of a query found, each with a rank
// and the structure bits where its words occur, in a defined order that
// breaks ties when the hits are sorted. The set operations give exactly the
// sets, orders and ranks of the query language: "and" keeps the running mean
// of the ranks in the left set's order, "or" sums ranks in the order of the
// 101-bucket rank accumulator, "not" is the complement with rank 1000.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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

// A result set. A set made by "or" is kept in its accumulator until its
// entries are needed, so that a chain of "or"s (a wildcard's expansions)
// costs time in proportion to its entries, not to their square.
class ResultSet {
 public:
  ResultSet();
  explicit ResultSet(std::vector<ResultEntry> entries);
  ResultSet(ResultSet&&) noexcept;
  ResultSet& operator=(ResultSet&&) noexcept;
  ~ResultSet();

  bool empty() const;
  size_t size() const;
  // The entries in the set's order.
  const std::vector<ResultEntry>& entries();

  // "file:rank:structure" lines, one per entry, for tests and diagnostics.
  std::string describe();

 private:
  friend ResultSet or_results(ResultSet left, ResultSet right);
  std::vector<ResultEntry> list_;
  std::unique_ptr<RankAccumulator> accumulated_;  // when set, list_ is not yet built
};

// Every pair of a left entry and a right entry with the same file number, in
// the left set's order (right-set order within one left entry): rank
// (left * n + right) / (n + 1), structure left & right. n below 1 counts as 1.
ResultSet and_results(ResultSet& left, ResultSet& right, int n);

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
