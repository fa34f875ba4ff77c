// MergeFileTable is the merged file list being built: every file of both
// inputs under its old number (the first input's files 1 to N in list order,
// the second input's N + 1 to N + M), the files kept, and the position that
// each old number takes in the merged list. A file whose path an earlier file
// already bears is redundant: it is dropped and takes that file's position,
// so the first input wins over the second.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/properties.h"

namespace kwest {

struct MergeFile {
  std::string line;         // the file line as read, LF included
  PropertyList properties;  // with merged meta ids
};

// The path of a file line, read from the right as split_file_line does (a
// double quote inside the path does not count); a line without a double
// quote is all path, without its LF.
std::string_view merge_path_key(std::string_view line);

class MergeFileTable {
 public:
  // Records the file with this old number (given in increasing order).
  // Returns false when the file is redundant.
  bool register_file(int64_t old_number, std::string line, PropertyList properties);

  // The merged list position (from 1) of an old number; an old number that
  // was never registered stays as it is.
  int64_t new_position(int64_t old_number) const;
  // The merged file number of a file number of an input whose files have the
  // old numbers base + 1, base + 2, ...
  int32_t renumber(int32_t file_number, int64_t base) const;

  // The kept files, in merged list order.
  const std::vector<MergeFile>& kept() const { return kept_; }

 private:
  std::vector<MergeFile> kept_;
  std::unordered_map<std::string, int64_t> position_of_path_;
  std::vector<int64_t> position_of_old_;  // indexed by old number; 0: never registered
};

}  // namespace kwest
