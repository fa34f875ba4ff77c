// RecordWriter writes the word records of a merged index: one record per
// word, joining the locations of every input that holds the word, first
// input first, and leaving out a (file number, meta id) pair already written
// for the word, so that for a file several inputs hold the earliest wins.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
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
  // Up to this many locations the pairs already written are found by a scan.
  static constexpr size_t kLinearSeenLimit = 32;

  bool first_time(uint64_t pair, bool large);

  AtomicFile& out_;
  OffsetsTable& offsets_;
  std::string record_;
  std::vector<uint64_t> seen_small_;
  std::unordered_set<uint64_t> seen_large_;
};

// Prints "no redundant <what>s." or "<n> redundant <what>[s]." to the progress output.
void report_redundant(Output& progress, long long count, const char* what);

}  // namespace kwest
