// RecordWriter writes the word records of a merged index: one record per
// word, joining the locations of every input that holds the word, first
// input first, and leaving out a (file number, meta id) pair already written
// for the word, so that for a file several inputs hold the earliest wins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/output.h"
#include "index/file_format.h"
#include "index/reader.h"

namespace kwest {

// One word record of an input, with merged meta ids and file numbers.
struct MergeRecord {
  std::string word;
  std::vector<StoredLocation> locations;
};

class RecordWriter {
 public:
  // Fills the first-character slots of `offsets` as records are written.
  RecordWriter(AtomicFile& out, OffsetsTable& offsets) : out_(out), offsets_(offsets) {}

  // Writes the word with the locations of each list in turn.
  void write(const std::string& word, const std::vector<const std::vector<StoredLocation>*>& lists);

 private:
  // The (file number, meta id) pairs written for the current word: an open
  // addressing table that a new word empties in constant time, by moving to
  // the next generation, so that no record costs an allocation.
  class SeenPairs {
   public:
    // Empties the set and makes room for `expected` pairs.
    void reset(size_t expected);
    // False when the pair was in the set already.
    bool insert(uint64_t pair);

   private:
    static constexpr size_t kFewestSlots = 64;
    std::vector<uint64_t> pairs_;
    std::vector<uint32_t> generation_of_;  // a slot is taken when it holds the current generation
    uint32_t generation_ = 0;
    int shift_ = 64;  // 64 - log2(slot count)
  };

  AtomicFile& out_;
  OffsetsTable& offsets_;
  std::string record_;
  SeenPairs seen_;
};

// Prints "no redundant <what>s." or "<n> redundant <what>[s]." to the progress output.
void report_redundant(Output& progress, long long count, const char* what);

}  // namespace kwest
