#include "text/document_words.h"

#include <algorithm>

namespace kwest {

namespace {

constexpr size_t kFirstSlots = 1024;
// A table grown by one very large document is given back afterwards.
constexpr size_t kMostKeptSlots = size_t{1} << 13;
// Below one entry per this many slots, emptying the entries' own slots costs
// less than emptying the whole table.
constexpr size_t kClearedBySlot = 8;

}  // namespace

void DocumentWords::grow_slots() {
  slots_.assign(slots_.empty() ? kFirstSlots : slots_.size() * 2, kNoEntry);
  const size_t mask = slots_.size() - 1;
  for (uint32_t e = 0; e < entries_.size(); ++e) {
    size_t i = static_cast<size_t>(entries_[e].hash) & mask;
    while (slots_[i] != kNoEntry) i = (i + 1) & mask;
    slots_[i] = e;
  }
}

void DocumentWords::insert(std::string_view word, uint64_t hash, int32_t emphasis, int32_t structure, int32_t meta_id) {
  if (slots_.empty()) grow_slots();
  const size_t mask = slots_.size() - 1;
  size_t i = static_cast<size_t>(hash) & mask;
  while (slots_[i] != kNoEntry) i = (i + 1) & mask;
  slots_[i] = static_cast<uint32_t>(entries_.size());
  entries_.push_back(
      Entry{hash, text_.size(), word.size(), meta_id, WordOccurrences{1, emphasis, emphasis != 0 ? 1 : 0, structure}});
  text_.append(word);
  // The table stays at most half full, so probe sequences stay short.
  if (entries_.size() * 2 > slots_.size()) grow_slots();
}

void DocumentWords::clear() {
  if (slots_.size() > kMostKeptSlots) {
    std::vector<uint32_t>().swap(slots_);
    std::vector<Entry>().swap(entries_);
    std::string().swap(text_);
    return;
  }
  // Most documents fill a small part of the table: only their slots are
  // emptied, each found from its entry's hash (it lies on the probe path,
  // which emptied slots do not cut, as the search looks for the entry itself).
  if (entries_.size() * kClearedBySlot < slots_.size()) {
    const size_t mask = slots_.size() - 1;
    for (uint32_t e = 0; e < entries_.size(); ++e) {
      size_t i = static_cast<size_t>(entries_[e].hash) & mask;
      while (slots_[i] != e) i = (i + 1) & mask;
      slots_[i] = kNoEntry;
    }
  } else {
    std::fill(slots_.begin(), slots_.end(), kNoEntry);
  }
  entries_.clear();
  text_.clear();
}

}  // namespace kwest
