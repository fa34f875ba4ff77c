// MergeFileTable is the merged file list being built: every file of the
// inputs under its old number (the first input's files 1 to N in list order,
// the second input's N + 1 to N + M, and so on), the files kept, and the
// position that each old number takes in the merged list. A file whose path an
// earlier file already bears is redundant: it is dropped and takes that file's
// position, so an earlier input wins over a later one.
//
// The table holds no file line: a kept file is known by the offset of its
// entry in its input and a 64-bit hash of its path, about 30 bytes a file
// however long its line. A match of hashes is settled by reading the earlier
// file's line again from its input, so two paths that share a hash are both
// kept; the merge reads the kept entries again when it writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kwest {

// The path of a file line, read from the right as split_file_line does (a
// double quote inside the path does not count); a line without a double
// quote is all path, without its LF.
std::string_view merge_path_key(std::string_view line);

// Reads the line of a kept file again from its input.
class MergeLineSource {
 public:
  // The line whose entry begins at `offset` of input `input`, read as it was
  // when the file was registered. False when it cannot be read.
  virtual bool read_line_at(size_t input, int64_t offset, std::string& line) = 0;
  // A fatal error: input `input` no longer reads as it did when its files were
  // registered (it changed while it was merged), so the merge cannot go on.
  [[noreturn]] virtual void changed(size_t input) = 0;

 protected:
  ~MergeLineSource() = default;
};

class MergeFileTable {
 public:
  using PathHash = std::function<uint64_t(std::string_view path)>;

  // A table whose path hash takes a key drawn afresh for each table, so that
  // no input can be made to collide at will and slow the merge down.
  MergeFileTable();
  // A table with this path hash in place of the keyed one (a test forces
  // collisions through it).
  explicit MergeFileTable(PathHash hash);

  // Makes room for this many files in all, so that the table does not
  // outgrow what it needs while it fills.
  void reserve(int64_t files);

  // Records the file with this old number (given in increasing order, the
  // inputs in turn from 0): its line, and the offset of its entry in input
  // `input`. An earlier kept file whose path hash matches is read again
  // through `lines`, a fatal error when that line no longer bears the
  // hash it had. Returns false when the file is redundant.
  bool register_file(size_t input, int64_t old_number, std::string_view line, int64_t entry_offset,
                     MergeLineSource& lines);
  // Frees what only registering needs; register_file must not follow.
  void end_registering();

  // The merged list position (from 1) of an old number; an old number that
  // was never registered stays as it is.
  int64_t new_position(int64_t old_number) const;
  // The merged file number of a file number of an input whose files have the
  // old numbers base + 1, base + 2, ...
  int32_t renumber(int32_t file_number, int64_t base) const;

  // The number of kept files.
  size_t kept_count() const { return kept_offsets_.size(); }
  // The kept files of input `input`: their indexes in the merged list (from
  // 0) go from first_kept(input) to first_kept(input + 1), in list order.
  size_t first_kept(size_t input) const;
  // The offsets of the kept files' entries in their inputs, by index in the
  // merged list. The merge turns each into the entry's offset in the output
  // once it has written it.
  std::vector<int64_t>& kept_offsets() { return kept_offsets_; }
  // Whether this line, read again for the kept file at `index`, bears the
  // path hash that its first reading had.
  bool bears_kept_path(size_t index, std::string_view line) const;

 private:
  // The slot of the hash index where a search for this hash begins.
  size_t first_slot(uint64_t hash) const { return static_cast<size_t>(hash) & (slots_.size() - 1); }
  void grow_slots(size_t least);

  PathHash hash_;
  std::vector<int64_t> kept_offsets_;      // by merged index
  std::vector<uint64_t> kept_hashes_;      // by merged index
  std::vector<size_t> first_kept_;         // by input: the first merged index it keeps
  std::vector<uint32_t> slots_;            // open addressing by path hash: merged index + 1, 0 free
  std::string reread_;                     // an earlier line read again
  std::vector<uint32_t> position_of_old_;  // merged position (from 1) by old number; 0: never registered
};

}  // namespace kwest
