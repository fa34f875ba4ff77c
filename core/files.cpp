#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kwest {

// stat follows links, so a link to a directory counts as a directory.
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

int write_fully(int fd, const char* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t wrote = ::write(fd, data + done, n - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    if (wrote == 0) return ENOSPC;
    done += static_cast<size_t>(wrote);
  }
  return 0;
}

size_t read_fully_at(int fd, int64_t offset, char* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, out + done, n - done, offset + static_cast<int64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

ByteReader::ByteReader(size_t buffer_size)
    : capacity_(buffer_size ? buffer_size : 1), buffer_(new char[capacity_]), data_(buffer_.get()) {}

ByteReader::~ByteReader() { close(); }

bool ByteReader::open(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  pos_ = len_ = 0;
  base_ = 0;
  return fd_ >= 0;
}

bool ByteReader::open_without_blocking(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return false;
  // Reads of what turns out to be a regular file block as usual.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

bool ByteReader::is_regular() const {
  struct stat st;
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

bool ByteReader::open_regular(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return false;
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close();
    return false;
  }
  // Reads of a regular file block as usual whatever O_NONBLOCK says, so the
  // flag stays; the status just read gives the size.
  regular_ = true;
  known_size_ = static_cast<int64_t>(st.st_size);
  return true;
}

void ByteReader::close() {
  mapping_.unmap();
  data_ = buffer_.get();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  positional_ = true;
  regular_ = false;
  known_size_ = -1;
  end_at_ = -1;
  pos_ = len_ = 0;
  base_ = 0;
}

bool ByteReader::read_in_place() {
  struct stat st;
  if (fd_ < 0 || !positional_ || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  if (!mapping_.map(fd_, static_cast<size_t>(st.st_size))) return false;
  const int64_t at = tell();
  if (!view_mapping(at)) seek(at);
  return true;
}

bool ByteReader::view_mapping(int64_t offset) {
  if (mapping_.data() == nullptr || offset >= static_cast<int64_t>(mapping_.size()) || mapping_.faulted()) return false;
  data_ = mapping_.data();
  base_ = 0;
  len_ = mapping_.size();
  pos_ = static_cast<size_t>(offset);
  return true;
}

bool ByteReader::refill() {
  if (fd_ < 0) return false;
  base_ += static_cast<int64_t>(len_);
  pos_ = len_ = 0;
  // Past the end of the mapping, the bytes come through the buffer.
  data_ = buffer_.get();
  // A regular file read short ended there: reading on would only find its end again.
  if (end_at_ >= 0 && base_ >= end_at_) return false;
  while (true) {
    // Reading at the offset needs no seek of the file first; a file that has
    // no offsets (a pipe) is read in order.
    ssize_t n = positional_ ? ::pread(fd_, buffer_.get(), capacity_, base_) : ::read(fd_, buffer_.get(), capacity_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ESPIPE && positional_) {
      positional_ = false;
      continue;
    }
    if (n >= 0 && regular_ && static_cast<size_t>(n) < capacity_) end_at_ = base_ + n;
    if (n <= 0) return false;
    len_ = static_cast<size_t>(n);
    return true;
  }
}

int ByteReader::refill_and_get() {
  if (!refill()) return -1;
  return static_cast<unsigned char>(data_[pos_++]);
}

void ByteReader::seek(int64_t offset) {
  if (offset < 0) offset = 0;
  if (view_mapping(offset)) return;
  if (data_ == buffer_.get() && offset >= base_ && offset <= base_ + static_cast<int64_t>(len_)) {
    pos_ = static_cast<size_t>(offset - base_);
    return;
  }
  if (fd_ >= 0 && !positional_) ::lseek(fd_, offset, SEEK_SET);
  data_ = buffer_.get();
  base_ = offset;
  pos_ = len_ = 0;
}

int64_t ByteReader::size() const {
  if (known_size_ >= 0) return known_size_;
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool ByteReader::read_line(std::string& line, size_t capacity) {
  line.clear();
  if (capacity < 2) return false;
  // One byte of the capacity stands for the terminator of fgets. The rest of a longer line comes
  // with the next call.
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
    const void* found = std::memchr(data_ + pos_, byte, available);
    if (found) {
      pos_ = static_cast<size_t>(static_cast<const char*>(found) - data_) + 1;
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
    std::memcpy(out + done, data_ + pos_, take);
    pos_ += take;
    done += take;
  }
  return done;
}

size_t ByteReader::read_at(int64_t offset, char* out, size_t n) {
  if (fd_ < 0 || !positional_ || offset < 0) return 0;
  return read_fully_at(fd_, offset, out, n);
}

namespace {

// Links are followed at most this many times (the kernel's own limit), so a
// loop of links ends as an error.
constexpr int kMaxLinkHops = 40;
// What a new file's name adds to its target's name, before the owner tag.
constexpr std::string_view kNewMarker = ".new-";

std::string directory_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a chain of symbolic links ends at (the path itself when it is
// no link, or does not exist); a relative link is read from the link's own
// directory. False (errno ELOOP) when the chain does not end.
bool link_destination(const std::string& path, std::string& destination) {
  destination = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(destination.c_str(), buffer, sizeof buffer);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) return true;
    std::string next(buffer, static_cast<size_t>(n));
    const size_t slash = destination.rfind('/');
    if (next.front() != '/' && slash != std::string::npos) next = destination.substr(0, slash + 1) + next;
    destination = std::move(next);
  }
  errno = ELOOP;
  return false;
}

// The pattern of a new file's name beside the target: the target's name, the
// marker and the owner tag. The target's own name is shortened when the rest
// would push it past the longest name that a directory holds.
std::string new_file_pattern(const std::string& target) {
  const size_t slash = target.rfind('/');
  const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  const std::string suffix = owned_pattern(std::string(kNewMarker));
  const size_t room = NAME_MAX - suffix.size();
  std::string pattern = target;
  if (pattern.size() - name_at > room) pattern.resize(name_at + room);
  pattern += suffix;
  return pattern;
}

// Opens a file without a name in the directory, for link_temporary to name
// later, and locks it; -1 where the file system (or the kernel) makes no such
// files, or where /proc, through which it is linked, is missing.
int open_unnamed(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (::access(self, F_OK) != 0) {
    ::close(fd);
    return -1;
  }
  ::flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

// Gives the new file the mode and group of the file it replaces, or, for a
// first file, the permissions a freshly created file would have. A group
// that the owner may not give is left as it is.
void take_permissions(int fd, const std::string& target) {
  struct stat old;
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // Fails when the owner is not in that group: the new file keeps the creator's.
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) errno = 0;
    ::fchmod(fd, old.st_mode & 0777);  // permissions only: never a set-id bit
    return;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
}

// Syncs a directory, so that a rename in it reaches the disk. Some file
// systems cannot sync directories; the rename has happened either way.
void sync_directory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

size_t open_file_room(size_t wanted) {
  constexpr size_t kReserve = 16;
  // The descriptors open now; without /proc, a guess of a few.
  size_t open_now = 8;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    open_now = 0;
    while (const dirent* entry = ::readdir(fds))
      if (entry->d_name[0] != '.') ++open_now;
    ::closedir(fds);
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  if (limit.rlim_cur == RLIM_INFINITY) return wanted;
  const rlim_t needed = static_cast<rlim_t>(open_now + kReserve + wanted);
  if (limit.rlim_cur < needed) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  const size_t soft = static_cast<size_t>(limit.rlim_cur);
  return soft > open_now + kReserve ? soft - open_now - kReserve : 0;
}

std::string error_text(int error) { return std::strerror(error); }

std::string with_reason(const std::string& message, int error) {
  return error == 0 ? message : message + "\nkwest: " + error_text(error);
}

AtomicFile::~AtomicFile() { abandon(); }

bool AtomicFile::open(const std::string& target, NewFileForm form) {
  abandon();
  failed_ = false;
  error_ = 0;
  if (!link_destination(target, target_)) {
    fail(errno);
    return false;
  }
  // A device, a FIFO or a socket under the name is never replaced by a file:
  // the rename would take /dev/null away from a run with the rights to.
  struct stat existing;
  if (::stat(target_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    fail(S_ISDIR(existing.st_mode) ? EISDIR : EEXIST);
    return false;
  }
  std::string name = new_file_pattern(target_);
  if (form == NewFileForm::kUnnamedWherePossible) fd_ = open_unnamed(directory_part(target_));
  if (fd_ >= 0) {
    pattern_ = std::move(name);
  } else {
    // The name is kept only once the file exists, so that nothing else is
    // ever removed under it.
    fd_ = make_temporary(name, TemporaryKind::kFile, registration_);
    if (fd_ < 0) {
      fail(errno);
      return false;
    }
    temp_ = std::move(name);
  }
  take_permissions(fd_, target_);
  buffer_.assign(1 << 16, '\0');
  buffered_ = 0;
  offset_ = 0;
  return true;
}

void AtomicFile::fail(int error) {
  if (!failed_) error_ = error;
  failed_ = true;
}

void AtomicFile::flush_buffer() {
  if (!failed_)
    if (const int error = write_fully(fd_, buffer_.data(), buffered_); error != 0) fail(error);
  buffered_ = 0;
}

void AtomicFile::write(const char* data, size_t n) {
  if (fd_ < 0) {
    fail(EBADF);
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

int64_t AtomicFile::append_file(int source, int64_t from, int64_t length) {
  if (fd_ < 0) {
    fail(EBADF);
    return 0;
  }
  flush_buffer();
  int64_t done = 0;
  off_t in = static_cast<off_t>(from);
  // The kernel copies between files without the bytes passing through this
  // process, where the file systems allow it.
  bool by_kernel = true;
  while (done < length && !failed_) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(length - done, by_kernel ? int64_t{1} << 30 : static_cast<int64_t>(buffer_.size())));
    ssize_t n = 0;
    if (by_kernel) {
      n = ::copy_file_range(source, &in, fd_, nullptr, want, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL || errno == EBADF)) {
        by_kernel = false;
        continue;
      }
      if (n < 0) {
        fail(errno);
        break;
      }
    } else {
      n = ::pread(source, buffer_.data(), want, in);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        fail(errno);
        break;
      }
      buffered_ = static_cast<size_t>(n);
      flush_buffer();
      in += n;
    }
    if (n == 0) break;
    done += n;
    offset_ += n;
  }
  return done;
}

void AtomicFile::write_at(int64_t offset, const std::string& bytes) {
  if (fd_ < 0) {
    fail(EBADF);
    return;
  }
  flush_buffer();
  size_t done = 0;
  while (done < bytes.size() && !failed_) {
    ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      fail(n < 0 ? errno : ENOSPC);
    else
      done += static_cast<size_t>(n);
  }
}

bool AtomicFile::commit() {
  if (fd_ < 0) return false;
  flush_buffer();
  if (!failed_ && ::fsync(fd_) != 0) fail(errno);
  if (!failed_ && temp_.empty()) {
    if (link_temporary(fd_, pattern_, registration_))
      temp_ = pattern_;
    else
      fail(errno);
  }
  // A second descriptor keeps the lock until the rename, so that the close
  // can still report a failure while the new name stays the owner's.
  const int lock = failed_ ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (::close(fd_) != 0) fail(errno);
  fd_ = -1;
  if (!failed_ && ::rename(temp_.c_str(), target_.c_str()) != 0) fail(errno);
  if (failed_) {
    abandon();
  } else {
    temp_.clear();
    registration_.withdraw();
  }
  if (lock >= 0) ::close(lock);
  if (failed_) return false;
  sync_directory(directory_part(target_));
  return true;
}

void AtomicFile::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  pattern_.clear();
  registration_.withdraw();
}

int remove_abandoned_new_files(const std::string& target) {
  std::string destination;
  if (!link_destination(target, destination)) return 0;
  return remove_abandoned_files(directory_part(destination), kNewMarker);
}

void remove_abandoned_temporaries(const std::string& target) {
  remove_abandoned_new_files(target);
  remove_abandoned_directories(temporary_directory(), kSpillDirectoryName);
}

}  // namespace kwest
