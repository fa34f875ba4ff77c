// FileList is the file list of an index run: the path, title, size and
// properties of every file entered, in the order of their file numbers, kept
// until the index file is written. A run over many small files keeps
// hundreds of thousands of them, so the list packs them: an entry is a few
// bytes in blocks of a fixed size, its path stored as the count of leading
// bytes it shares with the path before it and the bytes that follow (the
// paths of one folder differ mostly in their last characters), and the
// properties, which most files have none of, lie apart under the position
// of their file.
//
// An entry's bytes: shared count, rest length, rest, title length, title,
// size (zigzag), all numbers 7 bits a byte, least significant first. Every
// kRestartEvery-th entry stores its whole path (shared count 0), so reading
// the entry at a position decodes at most kRestartEvery - 1 others before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/properties.h"

namespace kwest {

// One file of the list, as it is read back (and as a shard file carries it).
struct FileEntry {
  std::string path;  // as the document source named it
  std::string title;
  int64_t size = 0;         // as the document source reported it
  PropertyList properties;  // newest first
};

class FileList {
 public:
  // Appends a file.
  void add(std::string_view path, std::string_view title, int64_t size, PropertyList properties = {});
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The entry at a position (from 0) into `entry`; false, leaving `entry`
  // as it was, when the list is shorter.
  bool read(size_t position, FileEntry& entry) const;
  // The same, returned; std::out_of_range when the list is shorter.
  FileEntry at(size_t position) const;

  // Reads the entries in their order, each into the one entry it keeps
  // (valid until the next step). The list must not change while it reads.
  class const_iterator {
   public:
    const FileEntry& operator*() const { return entry_; }
    const FileEntry* operator->() const { return &entry_; }
    const_iterator& operator++();
    bool operator==(const const_iterator& other) const { return position_ == other.position_; }

   private:
    friend class FileList;
    const_iterator(const FileList& list, size_t position);
    // Decodes the entry at position_, whose bytes begin at (block_, offset_).
    void load();
    const FileList* list_;
    size_t position_;   // of the entry held, size() at the end
    size_t block_ = 0;  // where the next entry's bytes begin
    size_t offset_ = 0;
    size_t property_ = 0;  // the first properties_ entry not yet passed
    FileEntry entry_;
  };
  const_iterator begin() const { return const_iterator(*this, 0); }
  const_iterator end() const { return const_iterator(*this, count_); }

 private:
  static constexpr size_t kRestartEvery = 32;
  static constexpr size_t kBlockSize = size_t{1} << 16;

  // Decodes the entry whose bytes begin at `offset` of `block` over `entry`,
  // whose path is the one before it, and returns where the next begins.
  size_t decode(size_t block, size_t offset, FileEntry& entry) const;
  const PropertyList* properties_at(size_t position) const;

  // Entries never span blocks; an entry longer than kBlockSize has a block
  // of its own.
  std::vector<std::string> blocks_;
  std::vector<std::pair<uint32_t, uint32_t>> restarts_;      // (block, offset) of entries 0, 32, 64, ...
  std::vector<std::pair<size_t, PropertyList>> properties_;  // by position, in order; none empty
  std::string last_path_;
  std::string scratch_;  // the entry being added
  size_t count_ = 0;
};

}  // namespace kwest
