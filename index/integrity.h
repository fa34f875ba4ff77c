// The integrity check of an index file: whether its sections hold together
// as the format lays them out (index/file_format.h), so that a merge can
// refuse a damaged input instead of reading it as an index with fewer files
// or words, and a decode can say that it stopped at damage. Readers go on
// treating damage as "no further content"; this check is what tells the two
// apart.
#pragma once

#include <string>

#include "index/reader.h"

namespace kwest {

// How much of the file the check reads.
enum class IntegrityDepth {
  // The header, the offsets line, the stop words, the file offsets and the
  // meta names, but not the file list's entries: for a reader that walks the
  // list itself and checks that each entry starts at its offset and the last
  // ends where the offsets begin (the merge, which then reads it once).
  kSections,
  kLayout,   // and the file list, each entry where its offset says
  kRecords,  // and every word record, walked from the first to the end of the records
};

// What is wrong with the open index file, as the end of a sentence that
// begins with its name ("is cut short", "has damaged word records"), or ""
// when the check finds nothing wrong. REQUIRES: check_format() passed. The
// stream's position afterwards is unspecified.
std::string find_index_damage(IndexReader& reader, IntegrityDepth depth);

}  // namespace kwest
