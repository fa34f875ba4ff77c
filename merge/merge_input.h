// MergeInput is one index file being merged: opened and checked, its files
// registered in the merged file table, its word records read one at a time
// with merged meta ids and merged file numbers, and its kept file entries read
// again when the merged list is written. Only the pending record is held, and
// the file table only where each entry lies, so an input costs a few bytes a
// file, and nothing for its words.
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
  // Opens and checks the index file; the merge's fatal error when it cannot
  // be read, has an unknown format or is damaged (index/integrity.h).
  explicit MergeInput(const std::string& path);
  MergeInput(const MergeInput&) = delete;
  MergeInput& operator=(const MergeInput&) = delete;

  IndexReader& reader() { return reader_; }
  // The merge's fatal error for an input that cannot be read.
  [[noreturn]] void cannot_read() const;
  // The merge's fatal error for a damaged input: what is wrong with it, as
  // find_index_damage words it.
  [[noreturn]] void damaged(const std::string& what) const;

  // Registers the input's `count` files as input `number` of the merge,
  // under the old numbers base + 1, base + 2, ... Earlier lines are read again
  // through `lines`. A list whose entries do not lie where the file offsets
  // say is the merge's fatal error (damaged). Returns `count`.
  int register_files(size_t number, int count, int64_t base, MergeFileTable& files, MergeLineSource& lines);
  // The line of the file entry at this offset, read again without moving the
  // record stream; false when the file ends first.
  bool read_line_at(int64_t offset, std::string& line);

  // Moves to the first word record; advance() then reads the records in
  // turn, translated through meta_ids and through files for old numbers
  // base + 1, base + 2, ... Both must outlive the reading.
  void start_records(const MetaIdMap& meta_ids, const MergeFileTable& files, int64_t base);
  // Reads the next record into `pending`; false when the records end, the
  // merge's fatal error when they stop before their end. A source of a
  // WordMerge (index/word_merge.h).
  bool advance();
  // Reads the file entry at this offset again after the records, its
  // properties with merged meta ids in the block's order; false when the
  // file ends first. Entries read in the order of their offsets are read
  // straight through.
  bool read_entry_at(int64_t offset, std::string& line, PropertyList& properties);

  MergeRecord pending;

 private:
  std::string path_;
  IndexReader reader_;
  const MetaIdMap* meta_ids_ = nullptr;
  const MergeFileTable* files_ = nullptr;
  int64_t base_ = 0;
};

}  // namespace kwest
