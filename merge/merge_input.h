// MergeInput is one index file being merged: opened and checked, its files
// registered in the merged file table, and its word records read one at a
// time with merged meta ids and merged file numbers. Only the pending record
// is held, so an input costs memory for its file list, not for its words.
#pragma once

#include <cstdint>
#include <string>

#include "index/reader.h"
#include "merge/file_table.h"
#include "merge/merge_meta_names.h"
#include "merge/record_writer.h"

namespace kwest {

class MergeInput {
 public:
  // Opens and checks the index file, ending the run with the merge's fatal
  // error when it cannot be read or has an unknown format.
  explicit MergeInput(const std::string& path);
  MergeInput(const MergeInput&) = delete;
  MergeInput& operator=(const MergeInput&) = delete;

  IndexReader& reader() { return reader_; }

  // Registers the input's files (at most `count`, as many as its list holds)
  // under the old numbers base + 1, base + 2, ..., their properties with
  // merged meta ids. Returns how many file entries it really held.
  int register_files(int count, int64_t base, const MetaIdMap& meta_ids, MergeFileTable& files);

  // Moves to the first word record; advance() then reads the records in
  // turn, translated through meta_ids and through files for old numbers
  // base + 1, base + 2, ... Both must outlive the reading.
  void start_records(const MetaIdMap& meta_ids, const MergeFileTable& files, int64_t base);
  // Reads the next record into `pending`; false when the records end.
  bool advance();
  bool has_pending() const { return has_pending_; }

  MergeRecord pending;

 private:
  IndexReader reader_;
  const MetaIdMap* meta_ids_ = nullptr;
  const MergeFileTable* files_ = nullptr;
  int64_t base_ = 0;
  bool has_pending_ = false;
};

}  // namespace kwest
