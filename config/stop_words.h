// StopWordTable holds the words that are never indexed nor looked up: the
// configured ones, the built-in list, the words removed as very common, and
// the stop words of every index file read. Its enumeration order (bucket 0 to
// 100 of string_hash, newest first within a bucket) is the order of an index
// file's stop-word section.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hash.h"

namespace kwest {

class StopWordTable {
 public:
  // Adds a copy of the word unless it is there; words are kept exactly as given.
  void add(std::string_view word);
  bool contains(std::string_view word) const { return contains(word, word_hash(word)); }
  // The same, for a word whose word_hash is known.
  bool contains(std::string_view word, uint64_t hash) const {
    const uint64_t bit = hash >> (64 - kFilterBits);
    if (!(filter_[bit / 64] >> (bit % 64) & 1)) return false;
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(hash) & mask; slots_[i] != 0; i = (i + 1) & mask) {
      const Entry& entry = entries_[slots_[i] - 1];
      if (entry.hash == hash && entry.word == word) return true;
    }
    return false;
  }
  // Adds every entry of the built-in list, in its order.
  void add_builtin();
  size_t size() const { return entries_.size(); }

  // Calls visit(word) for every word in enumeration order.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (const auto& bucket : buckets_)
      for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) visit(*it);
  }

 private:
  struct Entry {
    uint64_t hash;  // word_hash(word)
    std::string word;
  };
  void grow_slots();

  std::array<std::vector<std::string>, kSmallBuckets> buckets_;  // by string_hash, oldest first
  // The same words for lookup: an open-addressing table of indexes into
  // entries_ plus one (0 is a free slot), at most half full. Each document
  // word is looked up here, so a lookup is a hash the word's table reuses,
  // a probe or two and one comparison.
  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;
  // One bit for each value of a hash's top kFilterBits bits, set when a
  // word's hash has them: most words that are not stop words are told by it.
  static constexpr int kFilterBits = 12;
  std::array<uint64_t, (size_t{1} << kFilterBits) / 64> filter_{};
};

// The built-in stop-word list: 337 entries, "we" twice.
const std::vector<std::string_view>& builtin_stop_words();

// The words that the removal of very common words made into stop words, in
// the order they were recorded; the indexer prints them.
class RemovedWordList {
 public:
  // Records the word unless it is a stop word already. Every such word is
  // kept, however many the removal finds, so the indexer's list is complete.
  void record(std::string_view word, const StopWordTable& stop_words);
  const std::vector<std::string>& words() const { return words_; }
  size_t count() const { return words_.size(); }

 private:
  std::vector<std::string> words_;
};

}  // namespace kwest
