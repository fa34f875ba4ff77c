/*
 * Builds each merged word record in memory and writes it out whole. The input lists are walked in
 * order and every storable location is tested against a set of pairs, so the first one met for a
 * file and meta id stays. The set is reset for each word with the total number of locations, which
 * bounds how many pairs can be inserted.
 */
#include "merge/record_writer.h"

#include <algorithm>
#include <bit>

#include "core/text.h"

namespace kwest {

void RecordWriter::SeenPairs::reset(size_t expected) {
  // At most half the slots are ever taken, so the probing in insert always meets a free one. For
  // 100 pairs a new table grows 64, 128, 256, and the shift of 56 leaves the hash's top 8 bits as
  // slot number.
  if (expected * 2 > pairs_.size()) {
    size_t slots = kFewestSlots;
    while (slots < expected * 2) slots *= 2;
    pairs_.assign(slots, 0);
    generation_of_.assign(slots, 0);
    generation_ = 0;
    shift_ = 64 - std::countr_zero(slots);
  }
  if (++generation_ == 0) {  // the generations went round: every stamp is stale again
    std::fill(generation_of_.begin(), generation_of_.end(), 0);
    generation_ = 1;
  }
}

bool RecordWriter::SeenPairs::insert(uint64_t pair) {
  // Fibonacci hashing spreads consecutive file numbers over the table.
  constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15ull;
  const size_t mask = pairs_.size() - 1;
  for (size_t slot = static_cast<size_t>((pair * kGoldenRatio) >> shift_);; slot = (slot + 1) & mask) {
    if (generation_of_[slot] != generation_) {
      generation_of_[slot] = generation_;
      pairs_[slot] = pair;
      return true;
    }
    if (pairs_[slot] == pair) return false;
  }
}

void RecordWriter::write(const std::string& word, const std::vector<const std::vector<StoredLocation>*>& lists) {
  if (!word.empty()) {
    int slot = index_slot(static_cast<unsigned char>(word[0]));
    // Only the first word with a given first character sets its slot, and this must happen before
    // the record is written, while the offset is still the record's start.
    if (slot >= 0 && offsets_[slot] == 0) offsets_[slot] = out_.offset();
  }
  record_.assign(word);
  record_.push_back(':');
  size_t total = 0;
  for (const std::vector<StoredLocation>* list : lists) total += list->size();
  seen_.reset(total);
  for (const std::vector<StoredLocation>* list : lists) {
    for (const StoredLocation& l : *list) {
      // A location that cannot be stored (only a damaged input gives one)
      // would put the record's numbers out of step.
      if (l.file_number <= 0 || l.rank <= 0 || l.structure <= 0 || l.meta_id <= 0) continue;
      // The file number fills the high half: file 3 with meta id 2 gives 0x0000000300000002.
      const uint64_t pair =
          (static_cast<uint64_t>(static_cast<uint32_t>(l.file_number)) << 32) | static_cast<uint32_t>(l.meta_id);
      if (!seen_.insert(pair)) continue;
      append_number(record_, static_cast<uint32_t>(l.file_number));
      append_number(record_, static_cast<uint32_t>(l.rank));
      append_number(record_, static_cast<uint32_t>(l.structure));
      append_number(record_, static_cast<uint32_t>(l.meta_id));
    }
  }
  // The closing zero byte is written even when no location was stored, so the word keeps a record.
  record_.push_back('\0');
  out_.write(record_);
}

void report_redundant(Output& progress, long long count, const char* what) {
  if (count == 0)
    progress.printf("no redundant %ss.", what);
  else
    progress.printf("%lld redundant %s%s.", count, what, plural(count));
}

}  // namespace kwest
