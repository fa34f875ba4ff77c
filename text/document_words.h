// DocumentWords gathers the word occurrences of one document before they go
// into the index store. A document repeats most of its words, so the store's
// large table is searched once per distinct (word, meta id) pair of the
// document instead of once per occurrence, and the small table here stays in
// the processor's caches.
//
// Committing them (commit_words in index/document_entry.h) gives the store
// exactly what the occurrences one by one would have given it: the pairs go
// in the order of their first occurrence, each with its occurrence count, the
// emphasis of its first occurrence, how many of its occurrences were
// emphasized, and the OR of their structure bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/hash.h"

namespace kwest {

// Occurrences of one word under one (file number, meta id) pair, gathered
// before they are recorded.
struct WordOccurrences {
  int32_t count = 0;           // occurrences
  int32_t first_emphasis = 0;  // the emphasis of the first of them
  int32_t emphasized = 0;      // how many came with an emphasis other than 0, the first included
  int32_t structure = 0;       // OR of their structure bits
};

class DocumentWords {
 public:
  void add(std::string_view word, int32_t emphasis, int32_t structure, int32_t meta_id) {
    add(word, word_hash(word), emphasis, structure, meta_id);
  }
  // The same for a word whose word_hash is known. Most words of a document
  // come again: they are counted here, and only a pair's first occurrence
  // goes on to insert().
  void add(std::string_view word, uint64_t hash, int32_t emphasis, int32_t structure, int32_t meta_id) {
    if (!slots_.empty()) {
      const size_t mask = slots_.size() - 1;
      size_t i = static_cast<size_t>(hash) & mask;
      for (; slots_[i] != kNoEntry; i = (i + 1) & mask) {
        Entry& entry = entries_[slots_[i]];
        if (entry.hash == hash && entry.meta_id == meta_id && word_of(entry) == word) {
          ++entry.occurrences.count;
          if (emphasis != 0) ++entry.occurrences.emphasized;
          entry.occurrences.structure |= structure;
          return;
        }
      }
    }
    insert(word, hash, emphasis, structure, meta_id);
  }
  void clear();
  bool empty() const { return entries_.empty(); }

  // The pairs in the order of their first occurrence, k < size().
  size_t size() const { return entries_.size(); }
  std::string_view word(size_t k) const { return word_of(entries_[k]); }
  uint64_t hash(size_t k) const { return entries_[k].hash; }  // word_hash(word(k))
  int32_t meta_id(size_t k) const { return entries_[k].meta_id; }
  const WordOccurrences& occurrences(size_t k) const { return entries_[k].occurrences; }

 private:
  struct Entry {
    uint64_t hash;
    size_t word_at;  // offset of the word in text_
    size_t word_size;
    int32_t meta_id;
    WordOccurrences occurrences;
  };
  static constexpr uint32_t kNoEntry = UINT32_MAX;

  std::string_view word_of(const Entry& entry) const {
    return std::string_view(text_).substr(entry.word_at, entry.word_size);
  }
  void grow_slots();
  // Adds the first occurrence of a pair.
  void insert(std::string_view word, uint64_t hash, int32_t emphasis, int32_t structure, int32_t meta_id);

  std::vector<Entry> entries_;   // in the order of first occurrence
  std::string text_;             // the entries' words, one after another
  std::vector<uint32_t> slots_;  // open addressing: indexes into entries_
};

}  // namespace kwest
