#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kwest {

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Links are really detected, so that the walk follows them only with
// FollowSymLinks (or -l) and a link loop cannot make a run endless.
bool is_symbolic_link(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int64_t file_size(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

ByteReader::ByteReader(size_t buffer_size) : buffer_(buffer_size ? buffer_size : 1) {}

ByteReader::~ByteReader() { close(); }

bool ByteReader::open(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  pos_ = len_ = 0;
  base_ = 0;
  return fd_ >= 0;
}

void ByteReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pos_ = len_ = 0;
  base_ = 0;
}

bool ByteReader::refill() {
  if (fd_ < 0) return false;
  base_ += static_cast<int64_t>(len_);
  pos_ = len_ = 0;
  while (true) {
    ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    len_ = static_cast<size_t>(n);
    return true;
  }
}

int ByteReader::refill_and_get() {
  if (!refill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_++]);
}

void ByteReader::seek(int64_t offset) {
  if (offset < 0) offset = 0;
  if (offset >= base_ && offset <= base_ + static_cast<int64_t>(len_)) {
    pos_ = static_cast<size_t>(offset - base_);
    return;
  }
  if (fd_ >= 0) ::lseek(fd_, offset, SEEK_SET);
  base_ = offset;
  pos_ = len_ = 0;
}

int64_t ByteReader::size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool ByteReader::read_line(std::string& line, size_t capacity) {
  line.clear();
  if (capacity < 2) return false;
  while (line.size() < capacity - 1) {
    int c = get();
    if (c < 0) break;
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

bool ByteReader::skip_past(unsigned char byte, int64_t limit) {
  while (tell() < limit) {
    if (pos_ >= len_) {
      const int c = refill_and_get();
      if (c < 0) return false;
      if (c == byte) return true;
      continue;
    }
    size_t available = len_ - pos_;
    const int64_t room = limit - tell();
    if (static_cast<int64_t>(available) > room) available = static_cast<size_t>(room);
    const void* found = std::memchr(buffer_.data() + pos_, byte, available);
    if (found) {
      pos_ = static_cast<size_t>(static_cast<const char*>(found) - buffer_.data()) + 1;
      return true;
    }
    pos_ += available;
  }
  return false;
}

size_t ByteReader::read(char* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (pos_ >= len_) {
      int c = refill_and_get();
      if (c < 0) break;
      out[done++] = static_cast<char>(c);
      continue;
    }
    size_t take = std::min(n - done, len_ - pos_);
    std::memcpy(out + done, buffer_.data() + pos_, take);
    pos_ += take;
    done += take;
  }
  return done;
}

AtomicFile::~AtomicFile() { abandon(); }

bool AtomicFile::open(const std::string& target) {
  abandon();
  target_ = target;
  // The name is kept only once the file exists, so that nothing else is ever
  // removed under it.
  std::string name = target + ".new-XXXXXX";
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) return false;
  temp_ = std::move(name);
  // Give the new file the permissions a freshly created file would have.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  buffer_.assign(1 << 16, '\0');
  buffered_ = 0;
  offset_ = 0;
  failed_ = false;
  return true;
}

void AtomicFile::flush_buffer() {
  size_t done = 0;
  while (done < buffered_ && !failed_) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffered_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
  buffered_ = 0;
}

void AtomicFile::write(const char* data, size_t n) {
  if (fd_ < 0) {
    failed_ = true;
    return;
  }
  offset_ += static_cast<int64_t>(n);
  while (n > 0) {
    if (buffered_ == buffer_.size()) flush_buffer();
    size_t take = std::min(n, buffer_.size() - buffered_);
    std::memcpy(buffer_.data() + buffered_, data, take);
    buffered_ += take;
    data += take;
    n -= take;
  }
}

void AtomicFile::write_at(int64_t offset, const std::string& bytes) {
  if (fd_ < 0) {
    failed_ = true;
    return;
  }
  flush_buffer();
  size_t done = 0;
  while (done < bytes.size() && !failed_) {
    ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      failed_ = true;
    else
      done += static_cast<size_t>(n);
  }
}

bool AtomicFile::commit() {
  if (fd_ < 0) return false;
  flush_buffer();
  if (!failed_ && ::fsync(fd_) != 0) failed_ = true;
  if (::close(fd_) != 0) failed_ = true;
  fd_ = -1;
  if (!failed_ && ::rename(temp_.c_str(), target_.c_str()) != 0) failed_ = true;
  if (failed_) {
    ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  temp_.clear();
  return true;
}

void AtomicFile::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace kwest
