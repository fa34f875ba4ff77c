// File access for the engine: status tests, a buffered byte reader with one
// byte of push-back and absolute seeks (documents, configuration files and
// index files are read through it), and the crash-safe writer that index runs
// and merges write through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/mapped_file.h"
#include "core/temporaries.h"

namespace kwest {

bool is_directory(const std::string& path);      // status readable and a directory
bool is_regular_file(const std::string& path);   // status readable and a regular file
bool is_symbolic_link(const std::string& path);  // always false: links are followed
int64_t file_size(const std::string& path);      // -1 when the status cannot be read
// Writes all n bytes at the file's position, again after an interrupted
// call: 0, or the reason of the failure (ENOSPC for a write that makes no
// progress and gives none).
int write_fully(int fd, const char* data, size_t n);
// Reads up to n bytes at the offset, again after an interrupted call or a
// short read: how many came before the end of the file or a failure.
size_t read_fully_at(int fd, int64_t offset, char* out, size_t n);

// Reads a file through a large buffer, or where its bytes lie in a mapping of
// it (read_in_place). Reading past the end gives -1 (get) or a short result;
// nothing ever reads outside the buffer, the mapping or the file.
class ByteReader {
 public:
  static constexpr size_t kDefaultBuffer = 1 << 16;

  explicit ByteReader(size_t buffer_size = kDefaultBuffer);
  ~ByteReader();
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  bool open(const std::string& path);  // false when the file cannot be opened for reading
  // Opens as open() does, but never waits for a FIFO's writer or a device, so
  // the caller can look at what it opened before reading.
  bool open_without_blocking(const std::string& path);
  bool is_regular() const;  // the open file is a regular file
  // Opens only a regular file, never waiting on what it finds: false for a
  // FIFO, a device, or a link to one, as for a file that cannot be opened. A
  // document seen as a regular file may have been replaced since.
  bool open_regular(const std::string& path);
  void close();
  bool is_open() const { return fd_ >= 0; }
  // Reads the open regular file from now on where its bytes lie, in a
  // read-only mapping of it, instead of copying them into the buffer: the
  // window is then the rest of the mapping. Bytes past the mapped size (the
  // file grew) are read through the buffer. Once a read found the file cut
  // short below the mapped size (the bytes of the pages lost read as zero),
  // the next seek leaves the mapping and reads through the buffer, as a file
  // read short is read. False, reading on through the buffer, when the file
  // is empty or cannot be mapped. close() ends the mapping.
  bool read_in_place();
  bool in_place() const { return mapping_.data() != nullptr; }

  // Next byte 0..255, or -1 at the end of the file.
  int get() {
    if (pos_ < len_) return static_cast<unsigned char>(data_[pos_++]);
    return refill_and_get();
  }
  // Pushes the last byte read back (one byte of push-back).
  void unget() {
    if (pos_ > 0) --pos_;
  }
  int peek() {
    int c = get();
    if (c >= 0) unget();
    return c;
  }

  int64_t tell() const { return base_ + static_cast<int64_t>(pos_); }
  // Moves to an absolute offset; offsets past the end read as the end.
  void seek(int64_t offset);
  // Size from the open file's status (for open_regular, the status it
  // looked at), or -1.
  int64_t size() const;
  bool at_end() { return peek() < 0; }

  // Reads a line like fgets with a buffer of `capacity` bytes: at most
  // capacity - 1 bytes, up to and including an LF. False at the end of file
  // when nothing was read.
  bool read_line(std::string& line, size_t capacity);
  // Reads up to n bytes; returns how many were read.
  size_t read(char* out, size_t n);
  // Reads up to n bytes at the offset straight from the file, leaving the
  // buffer and the position as they are; returns how many were read (none
  // from a file without offsets, such as a pipe).
  size_t read_at(int64_t offset, char* out, size_t n);
  // Skips n bytes forward.
  void skip(int64_t n) { seek(tell() + n); }

  // The bytes read ahead and not yet taken, refilling the buffer first when
  // it is used up; empty at the end of the file. Scanners look at a whole
  // window at once and then take what they used with advance().
  std::string_view window() {
    if (pos_ >= len_ && !refill()) return {};
    return std::string_view(data_ + pos_, len_ - pos_);
  }
  // Takes n bytes of the current window (n no more than its size).
  void advance(size_t n) { pos_ += n; }
  // Moves just past the next occurrence of byte, reading nothing at or after
  // offset limit; false (the stream at the limit or the end) when none comes.
  bool skip_past(unsigned char byte, int64_t limit);

 private:
  // Reads the next part of the file into the buffer; false at the end.
  bool refill();
  int refill_and_get();
  // Makes the mapping the window, at the offset; false when the offset lies
  // past it or a read faulted in it.
  bool view_mapping(int64_t offset);

  int fd_ = -1;
  bool positional_ = true;          // read at offsets; false once the file turns out to have none
  bool regular_ = false;            // opened by open_regular
  int64_t known_size_ = -1;         // the size open_regular found, or -1
  int64_t end_at_ = -1;             // a regular file's offset where a read came back short, or -1
  size_t capacity_;                 // bytes of buffer_
  std::unique_ptr<char[]> buffer_;  // left uninitialised: only read bytes are looked at
  MappedFile mapping_;              // the whole file, after read_in_place
  const char* data_;                // the window's bytes: buffer_, or the mapping
  size_t pos_ = 0;                  // next byte in data_
  size_t len_ = 0;                  // valid bytes in data_
  int64_t base_ = 0;                // file offset of data_[0]
};

// How the crash-safe writer makes its new file: where the file system can,
// without a name (O_TMPFILE) until commit() names it an instant before the
// rename, so that a run killed while it writes leaves nothing; else, and
// when asked, under its name <target>.new-<owner tag> from the start.
enum class NewFileForm {
  kUnnamedWherePossible,
  kNamed,
};

// Writes a file crash-safely: the bytes go to a new file beside the target,
// every write is checked, and commit() renames it over the target only when
// everything reached the disk. Without a successful commit the target is left
// as it was and the new file is removed. A target that is a symbolic link is
// written where the link points, and a new file takes the mode (and, where
// the owner may give it, the group) of the file it replaces. While the new
// file has a name it is registered as a temporary, so a signal that ends the
// run removes it, and it is locked and named for its owner, so that a later
// run removes it when its owner was killed (remove_abandoned_new_files).
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // False (error() set) when the new file cannot be created.
  bool open(const std::string& target, NewFileForm form = NewFileForm::kUnnamedWherePossible);
  void write(const char* data, size_t n);
  void write(const std::string& s) { write(s.data(), s.size()); }
  void put(char c) {
    if (buffered_ < buffer_.size()) {
      buffer_[buffered_++] = c;
      ++offset_;
    } else {
      write(&c, 1);
    }
  }
  // Current length of the file, that is the offset of the next byte.
  int64_t offset() const { return offset_; }
  // Overwrites bytes already written at an absolute offset.
  void write_at(int64_t offset, const std::string& bytes);
  // Appends `length` bytes of another open file from its offset `from`:
  // copied by the kernel where it can, else read and written through the
  // buffer. Returns the bytes appended, fewer when the source ends first.
  int64_t append_file(int source, int64_t from, int64_t length);
  bool failed() const { return failed_; }
  // The errno of the first failure, 0 when none was recorded.
  int error() const { return error_; }
  // Flushes, syncs, closes and renames, then syncs the directory so the new
  // name survives a power cut; false (target untouched) on any failure.
  bool commit();
  void abandon();

 private:
  void flush_buffer();
  void fail(int error);

  int fd_ = -1;          // the new file, flocked through it
  std::string target_;   // the file renamed over: the link's destination when the target is a link
  std::string temp_;     // the new file's name; empty while it has none
  std::string pattern_;  // the name it is given at commit() when it has none yet
  Temporary registration_;
  std::vector<char> buffer_;
  size_t buffered_ = 0;
  int64_t offset_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

// Removes the new files that writers killed before their commit left beside
// the target (where a link target points): those of this engine's naming
// whose owner has ended, as remove_abandoned_files rules. The number removed.
int remove_abandoned_new_files(const std::string& target);

// What an index run or a merge calls before it starts: removes the new files
// that killed runs left beside its target, and their private directories of
// spill files in the temporary directory.
void remove_abandoned_temporaries(const std::string& target);

// How many more files this process may open at once: the soft limit of open
// files is first raised towards the hard limit, as far as `wanted` more need,
// then the descriptors open now and a reserve (the standard streams, an index
// file, a document, a configuration file) are taken off it.
size_t open_file_room(size_t wanted);

// The text of the system's reason for an errno value ("No space left on device").
std::string error_text(int error);

// A failure message followed by the system's reason on a line of its own, as
// the program prints it ("kwest: " and the reason); the message alone when
// no reason was recorded.
std::string with_reason(const std::string& message, int error);

}  // namespace kwest
