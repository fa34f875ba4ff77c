// One location of a word in an index run's memory: what the word's record
// will hold for one (file number, meta id) pair.
#pragma once

#include <cstdint>

namespace kwest {

struct WordLocation {
  int32_t file_number = 0;
  int32_t frequency = 0;  // occurrences recorded for this pair, at least 1
  int32_t emphasis = 0;   // emphasis of the creating occurrence, +1 per later emphasized one
  int32_t structure = 0;  // OR of the structure bits of all occurrences
  int32_t meta_id = 0;    // 1: outside any meta name
};

}  // namespace kwest
