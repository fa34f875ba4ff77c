// A MappedFile is a read-only shared mapping of a whole open file, which a
// reader scans where the bytes lie instead of copying them into a buffer.
// A file that another process cuts short while it is mapped makes a read of
// the pages past its new end fault (SIGBUS): every live mapping is
// registered, and a process-wide handler, installed with the first mapping,
// puts a page of zero bytes over a faulting page of a registered mapping and
// notes the fault there, so the reader sees damage and the program goes on.
// A fault outside these mappings goes to the handler that was there before,
// or ends the process as it would have without this one.
#pragma once

#include <cstddef>

namespace kwest {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { unmap(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the first `size` bytes (size > 0) of the open file read-only; false,
  // mapping nothing, when the system refuses or too many mappings are live.
  // No page is read in advance: pages come in as they are read, and count as
  // the file's shared pages, not as the process's own memory.
  bool map(int fd, size_t size);
  void unmap();
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  // True once a read faulted in the mapping: the file was cut short, and
  // the bytes of the faulting pages now read as zero.
  bool faulted() const;

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
  int slot_ = -1;  // the mapping's entry in the registry the handler reads
};

}  // namespace kwest
