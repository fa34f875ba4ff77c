#include "search/result_sets.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "core/hash.h"
#include "core/structure_flags.h"
#include "index/store.h"

namespace kwest {
namespace {

// The bucket of a file number: string_hash of its decimal text, modulo 101,
// without making the text.
uint32_t bucket_of(int32_t file_number) {
  char digits[12];
  int n = 0;
  // Negated as unsigned, because the smallest int32_t has no positive counterpart.
  uint32_t magnitude = file_number < 0 ? 0u - static_cast<uint32_t>(file_number) : static_cast<uint32_t>(file_number);
  // Digits come out lowest first and are hashed from the other end. For file 12, '1' gives 49,
  // then 49 * 31 + 50 = 1569, which is bucket 54.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  uint32_t h = 0;
  if (file_number < 0) h = static_cast<uint32_t>('-');
  while (n-- > 0) h = h * 31u + static_cast<uint32_t>(digits[n]);
  return h % kSmallBuckets;
}

// Signed overflow is undefined in C++, so the sum is made unsigned and wraps: 2147483647 + 1 gives
// -2147483648.
int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

// The 101 chains of "or". Each chain is a list that can be read from either
// end: accumulating an accumulated set into an empty accumulator puts its
// entries, unique per file, at the heads one by one, which only reverses
// every chain; so the next "or" flips the chains instead of rebuilding them.
// The entries live in one pool, linked both ways by position, and each file
// finds its entry through a table by file number while the numbers are dense
// enough, through a map otherwise.
class RankAccumulator {
 public:
  void add(const ResultEntry& entry) {
    uint32_t& slot = slot_of(entry.file_number);
    if (slot != kNone) {
      ResultEntry& known = nodes_[slot].entry;
      known.rank = wrapping_add(known.rank, entry.rank);
      known.structure |= entry.structure;
      return;
    }
    slot = static_cast<uint32_t>(nodes_.size());
    Chain& chain = chains_[bucket_of(entry.file_number)];
    // The head is the front of a chain in reading order: `first` unless reversed.
    uint32_t& head = chain.reversed ? chain.last : chain.first;
    uint32_t& tail = chain.reversed ? chain.first : chain.last;
    Node node{entry, kNone, head};
    if (chain.reversed) std::swap(node.toward_first, node.toward_last);
    if (head != kNone) {
      (chain.reversed ? nodes_[head].toward_last : nodes_[head].toward_first) = slot;
    } else {
      tail = slot;
    }
    head = slot;
    nodes_.push_back(node);
  }
  void reverse_chains() {
    for (Chain& chain : chains_) chain.reversed = !chain.reversed;
  }
  size_t size() const { return nodes_.size(); }
  void emit(std::vector<ResultEntry>& out) const {
    out.reserve(nodes_.size());
    for (const Chain& chain : chains_) {
      if (!chain.reversed) {
        for (uint32_t at = chain.first; at != kNone; at = nodes_[at].toward_last) out.push_back(nodes_[at].entry);
      } else {
        for (uint32_t at = chain.last; at != kNone; at = nodes_[at].toward_first) out.push_back(nodes_[at].entry);
      }
    }
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // File numbers below this (or below four per entry) are found in the table.
  static constexpr size_t kDenseFiles = 4096;
  static constexpr size_t kDenseFilesPerEntry = 4;

  struct Node {
    ResultEntry entry;
    uint32_t toward_first;  // the neighbour on the side of chain.first
    uint32_t toward_last;   // the neighbour on the side of chain.last
  };
  struct Chain {
    uint32_t first = kNone;  // read first unless reversed
    uint32_t last = kNone;
    bool reversed = false;
  };

  // The pool position of the file's entry, kNone when it has none yet.
  uint32_t& slot_of(int32_t file_number) {
    if (file_number >= 0) {
      const size_t at = static_cast<size_t>(file_number);
      if (at < by_number_.size()) return by_number_[at];
      // The table never grows over a number that went to the map, so that
      // each file has one place.
      if (at < sparse_floor_ && at < std::max(kDenseFiles, kDenseFilesPerEntry * nodes_.size())) {
        by_number_.resize(std::min(std::max(at + 1, 2 * by_number_.size()), sparse_floor_), kNone);
        return by_number_[at];
      }
    }
    auto [it, is_new] = by_map_.try_emplace(file_number, kNone);
    if (is_new && file_number >= 0) sparse_floor_ = std::min(sparse_floor_, static_cast<size_t>(file_number));
    return it->second;
  }

  std::vector<Node> nodes_;
  std::array<Chain, kSmallBuckets> chains_;
  std::vector<uint32_t> by_number_;
  std::unordered_map<int32_t, uint32_t> by_map_;  // the numbers the table does not reach
  size_t sparse_floor_ = SIZE_MAX;                // the lowest number >= 0 in by_map_
};

ResultSet::ResultSet() = default;
ResultSet::ResultSet(std::vector<ResultEntry> entries) : list_(std::move(entries)) {}
ResultSet::ResultSet(ResultSet&& other) noexcept
    : list_(std::move(other.list_)),
      accumulated_(std::move(other.accumulated_)),
      copy_of_(std::exchange(other.copy_of_, 0)) {
  other.list_.clear();
}

ResultSet& ResultSet::operator=(ResultSet&& other) noexcept {
  list_ = std::move(other.list_);
  other.list_.clear();
  accumulated_ = std::move(other.accumulated_);
  copy_of_ = std::exchange(other.copy_of_, 0);
  return *this;
}
ResultSet::~ResultSet() = default;

bool ResultSet::empty() const { return size() == 0; }
size_t ResultSet::size() const { return accumulated_ ? accumulated_->size() : list_.size(); }

// Changes the set's form, not its contents. The accumulator is gone afterwards, so a later "or" on
// this set has to build a new one.
const std::vector<ResultEntry>& ResultSet::entries() {
  if (accumulated_) {
    list_.clear();
    accumulated_->emit(list_);
    accumulated_.reset();
  }
  return list_;
}

std::vector<ResultEntry> ResultSet::release() {
  entries();
  std::vector<ResultEntry> out = std::move(list_);
  list_.clear();
  copy_of_ = 0;
  return out;
}

std::string ResultSet::describe() {
  std::string text;
  for (const ResultEntry& e : entries())
    text += std::to_string(e.file_number) + ":" + std::to_string(e.rank) + ":" + std::to_string(e.structure) + "\n";
  return text;
}

namespace {

// A table by file number is used while it holds at most this many slots per
// entry (plus a small floor): file numbers of one index are nearly dense,
// those of a damaged one may be anything.
constexpr size_t kDenseSlotsPerEntry = 4;
constexpr size_t kDenseFloor = 1024;

ResultSet and_with_index(ResultSet& left, const std::vector<ResultEntry>& b, const FileIndex& index, int n) {
  if (left.empty() || b.empty()) return ResultSet();
  if (n < 1) n = 1;
  std::vector<ResultEntry> out;
  for (const ResultEntry& x : left.entries()) {
    index.for_file(x.file_number, [&](uint32_t at) {
      const ResultEntry& y = b[at];
      const int64_t rank = (static_cast<int64_t>(x.rank) * n + y.rank) / (static_cast<int64_t>(n) + 1);
      out.push_back(ResultEntry{x.file_number, static_cast<int32_t>(rank), x.structure & y.structure});
    });
  }
  return ResultSet(std::move(out));
}

}  // namespace

FileIndex::FileIndex(const std::vector<ResultEntry>& entries) {
  int32_t lowest = 0, highest = 0;
  for (const ResultEntry& e : entries) {
    lowest = std::min(lowest, e.file_number);
    highest = std::max(highest, e.file_number);
  }
  dense_ = lowest >= 0 && static_cast<size_t>(highest) <= entries.size() * kDenseSlotsPerEntry + kDenseFloor;
  if (!dense_) {
    sorted_.reserve(entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i) sorted_.emplace_back(entries[i].file_number, i);
    std::sort(sorted_.begin(), sorted_.end());
    for (size_t i = 1; i < sorted_.size() && unique_; ++i) unique_ = sorted_[i].first != sorted_[i - 1].first;
    return;
  }
  first_.assign(static_cast<size_t>(highest) + 1, 0);
  next_.assign(entries.size(), 0);
  // From the back, each entry goes to the head of its file's chain: the chain
  // then runs in list order.
  for (size_t i = entries.size(); i-- > 0;) {
    uint32_t& head = first_[static_cast<size_t>(entries[i].file_number)];
    if (head != 0) unique_ = false;
    next_[i] = head;
    head = static_cast<uint32_t>(i + 1);
  }
}

FrozenSet::FrozenSet(ResultSet set) : entries_(set.release()) {
  static std::atomic<uint64_t> last_serial{0};
  serial_ = ++last_serial;
}

ResultSet FrozenSet::copy() const {
  ResultSet set(entries_);
  set.copy_of_ = serial_;
  return set;
}

const FileIndex& FrozenSet::index() const {
  if (!index_) index_ = std::make_unique<FileIndex>(entries_);
  return *index_;
}

ResultSet and_results(ResultSet& left, ResultSet& right, int n) {
  if (left.empty() || right.empty()) return ResultSet();
  const std::vector<ResultEntry>& b = right.entries();
  return and_with_index(left, b, FileIndex(b), n);
}

ResultSet and_results(ResultSet& left, const FrozenSet& right, int n) {
  if (left.copy_of_ != 0 && left.copy_of_ == right.serial_ && right.index().unique_files()) return std::move(left);
  return and_with_index(left, right.entries(), right.index(), n);
}

ResultSet or_results(ResultSet left, ResultSet right) {
  // With one side empty the other is returned as it is, without hashing, so its order and any
  // repeated files remain.
  if (left.empty()) return right;
  if (right.empty()) return left;
  std::unique_ptr<RankAccumulator> accumulator;
  if (left.accumulated_) {
    accumulator = std::move(left.accumulated_);
    accumulator->reverse_chains();
  } else {
    accumulator = std::make_unique<RankAccumulator>();
    for (const ResultEntry& e : left.list_) accumulator->add(e);
  }
  // Only the left side can pass on its accumulator; the right one is flattened and added entry by
  // entry.
  for (const ResultEntry& e : right.entries()) accumulator->add(e);
  ResultSet result;
  result.accumulated_ = std::move(accumulator);
  return result;
}

ResultSet not_results(ResultSet& operand, int file_count) {
  // Marks by list position: a number that is no file of the index (0, a
  // multiple of 128, negative or past the last) marks nothing.
  std::vector<bool> found(file_count > 0 ? static_cast<size_t>(file_count) + 1 : 1);
  for (const ResultEntry& e : operand.entries()) {
    const int64_t position = file_number_position(e.file_number);
    if (e.file_number > 0 && position <= file_count && file_number_at(position) == e.file_number)
      found[static_cast<size_t>(position)] = true;
  }
  std::vector<ResultEntry> out;
  for (int k = 1; k <= file_count; ++k) {
    if (!found[static_cast<size_t>(k)]) out.push_back(ResultEntry{file_number_at(k), kComplementRank, kAllStructure});
  }
  return ResultSet(std::move(out));
}

}  // namespace kwest
