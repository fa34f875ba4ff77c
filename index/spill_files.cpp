#include "index/spill_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/files.h"
#include "core/run_end.h"
#include "core/temporaries.h"

namespace kwest {

namespace {

// Bytes gathered before a spill file is written to, and read from it at once.
constexpr size_t kWriteBuffer = size_t{1} << 20;
constexpr size_t kReadBuffer = size_t{64} << 10;
constexpr size_t kSpoolBuffer = size_t{256} << 10;
// A word longer than this is no word the parser can file; such a size marks
// a damaged spill file.
constexpr uint64_t kMostWordSize = 1 << 16;
// Every this many words a spill file notes where an entry begins.
constexpr size_t kMarkEvery = 256;
// Spill files read side by side at most, each with its own buffer; more are
// joined into one first. A low limit of open files lowers it (to 2).
constexpr size_t kMostSpillFiles = 32;

// The system's reason is said as for the index file itself; without one,
// errno right after the failing call holds it.
[[noreturn]] void cannot_write(const std::string& path, int error = errno) {
  fatal_error(with_reason("Couldn't write the temporary file \"" + path + "\".", error));
}

[[noreturn]] void damaged(const std::string& path, bool shard = false) {
  fatal_error(std::string("Couldn't read the ") + (shard ? "shard" : "temporary") + " file \"" + path + "\".");
}

[[noreturn]] void cannot_open(const std::string& path, bool shard, int error = errno) {
  fatal_error(with_reason(
      std::string("Couldn't read the ") + (shard ? "shard" : "temporary") + " file \"" + path + "\".", error));
}

// Numbers of a spill file take at most this many bytes (64 bits in 7-bit groups).
constexpr size_t kMostNumberBytes = 10;

char* put_number(char* at, uint64_t value) {
  while (value >= 0x80) {
    *at++ = static_cast<char>(value | 0x80);
    value >>= 7;
  }
  *at++ = static_cast<char>(value);
  return at;
}

void put_number(std::string& out, uint64_t value) {
  char bytes[kMostNumberBytes];
  out.append(bytes, static_cast<size_t>(put_number(bytes, value) - bytes));
}

// Appends the locations' numbers, written in place in room for the longest.
void put_locations(std::string& out, const LocationList& locations) {
  size_t at = out.size();
  out.resize(at + locations.size() * 5 * 5);  // five numbers of 32 bits, at most 5 bytes each
  for (const WordLocation& loc : locations) {
    char* const begin = out.data() + at;
    char* p = put_number(begin, static_cast<uint32_t>(loc.file_number));
    p = put_number(p, static_cast<uint32_t>(loc.frequency));
    p = put_number(p, static_cast<uint32_t>(loc.emphasis));
    p = put_number(p, static_cast<uint32_t>(loc.structure));
    p = put_number(p, static_cast<uint32_t>(loc.meta_id));
    at += static_cast<size_t>(p - begin);
  }
  out.resize(at);
}

}  // namespace

std::string SpillDirectory::new_file() {
  if (!directory_.created()) {
    const std::string root = temporary_directory();
    if (!directory_.create(root, kSpillDirectoryName))
      fatal_error("Couldn't create a temporary file in \"" + root + "\".");
  }
  return directory_.path() + "/run-" + std::to_string(++next_);
}

void SpillDirectory::remove_file(const std::string& path) { ::unlink(path.c_str()); }

PrivateFile::PrivateFile(std::string path, size_t flush_at) : path_(std::move(path)), flush_at_(flush_at) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) cannot_write(path_);
  buffer_.reserve(flush_at_ + 4096);
}

PrivateFile::~PrivateFile() {
  if (fd_ >= 0) ::close(fd_);
}

void PrivateFile::flush() {
  if (const int error = write_fully(fd_, buffer_.data(), buffer_.size()); error != 0) cannot_write(path_, error);
  flushed_ += static_cast<int64_t>(buffer_.size());
  buffer_.clear();
}

void PrivateFile::finish() {
  flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) cannot_write(path_);
}

void PrivateFile::copy_into(AtomicFile& file) {
  flush();
  const int64_t copied = file.append_file(fd_, 0, flushed_);
  // A failed write is the index file's failure, reported by its writer.
  if (!file.failed() && copied != flushed_) damaged(path_);
}

SpillWriter::SpillWriter(std::string path) : file_(std::make_unique<PrivateFile>(std::move(path), kWriteBuffer)) {}

SpillWriter::SpillWriter(AtomicFile& file) : appended_(&file) {}

void SpillWriter::add(const WordNode& node) {
  if (words_++ % kMarkEvery == 0) marks_.emplace_back(node.word, appended_ ? appended_->offset() : file_->size());
  locations_.clear();
  put_locations(locations_, node.locations);
  std::string& out = appended_ ? entry_ : file_->buffer();
  put_number(out, node.word.size());
  out += node.word;
  put_number(out, static_cast<uint32_t>(node.file_count));
  put_number(out, node.first_emphasized ? 1 : 0);
  put_number(out, node.locations.size());
  put_number(out, locations_.size());
  out += locations_;
  if (appended_) {
    appended_->write(entry_);
    entry_.clear();
  } else {
    file_->written();
  }
}

std::vector<std::pair<std::string, int64_t>> SpillWriter::finish() {
  if (file_) file_->finish();
  return std::move(marks_);
}

RecordSpool::RecordSpool(std::string path) : file_(std::move(path), kSpoolBuffer) {}

void RecordSpool::copy_into(AtomicFile& file) { file_.copy_into(file); }

SpillReader::SpillReader(const SpillFile& file, const WordOrder& order, const std::string* from, const std::string* to)
    : path_(file.path),
      order_(order),
      from_(from),
      to_(to),
      files_before_(file.files_before),
      files_(file.files),
      buffer_(kReadBuffer) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) cannot_open(path_, files_ >= 0);
  int64_t start = file.begin;
  if (from_) {
    // Starts at the last mark before `from`; advance() passes over the words before it.
    for (const auto& [word, offset] : file.marks) {
      if (!order.less(word, *from_)) break;
      if (offset < file.begin || (file.end >= 0 && offset > file.end)) damaged();
      start = offset;
    }
  }
  if (start != 0 && ::lseek(fd_, start, SEEK_SET) != start) damaged();
  if (file.end >= 0) left_ = file.end - start;
}

void SpillReader::damaged() const { kwest::damaged(path_, files_ >= 0); }

SpillReader::~SpillReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool SpillReader::refill() {
  if (ended_) return false;
  std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(at_), buffer_.begin() + static_cast<std::ptrdiff_t>(end_),
            buffer_.begin());
  end_ -= at_;
  at_ = 0;
  while (end_ < buffer_.size()) {
    size_t want = buffer_.size() - end_;
    if (left_ >= 0) want = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(want)));
    const ssize_t n = want == 0 ? 0 : ::read(fd_, buffer_.data() + end_, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) damaged();
    if (n == 0) {
      // Entries that end before their stretch of the file does mark a damaged one.
      if (left_ > 0) damaged();
      ended_ = true;
      break;
    }
    end_ += static_cast<size_t>(n);
    if (left_ >= 0) left_ -= n;
  }
  return end_ > 0;
}

inline int SpillReader::byte() {
  if (at_ == end_ && !refill()) return -1;
  return static_cast<unsigned char>(buffer_[at_++]);
}

inline uint64_t SpillReader::number() {
  uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const int c = byte();
    if (c < 0) damaged();
    value |= static_cast<uint64_t>(c & 0x7F) << shift;
    if ((c & 0x80) == 0) return value;
  }
  damaged();
}

inline int32_t SpillReader::buffered_small_number() {
  uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const auto c = static_cast<unsigned char>(buffer_[at_++]);
    value |= static_cast<uint64_t>(c & 0x7F) << shift;
    if ((c & 0x80) == 0) {
      if (value > UINT32_MAX) damaged();
      return static_cast<int32_t>(static_cast<uint32_t>(value));
    }
  }
  damaged();
}

inline int32_t SpillReader::small_number() {
  const uint64_t value = number();
  if (value > UINT32_MAX) damaged();
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Reads the next entry's head; false at the end of the file.
bool SpillReader::read_head() {
  if (at_ == end_ && !refill()) return false;
  const uint64_t size = number();
  if (size > kMostWordSize) damaged();
  word_.clear();
  while (word_.size() < size) {
    if (at_ == end_ && !refill()) damaged();
    const size_t take = std::min(static_cast<size_t>(size) - word_.size(), end_ - at_);
    word_.append(buffer_.data() + at_, take);
    at_ += take;
  }
  key_ = word_sort_key(order_, word_);
  file_count_ = small_number();
  first_emphasized_ = number() != 0;
  location_count_ = number();
  locations_read_ = false;
  return true;
}

void SpillReader::skip_locations() {
  uint64_t bytes = number();
  while (bytes > 0) {
    if (at_ == end_ && !refill()) damaged();
    const size_t take = static_cast<size_t>(std::min<uint64_t>(bytes, end_ - at_));
    at_ += take;
    bytes -= take;
  }
  locations_read_ = true;
}

void SpillReader::read_locations(LocationList& out) {
  if (locations_read_) return;
  number();  // their size in bytes
  for (uint64_t i = 0; i < location_count_; ++i) {
    WordLocation loc;
    // Where the buffer holds the longest numbers a location can have, they
    // are read without a check for the buffer's end at each byte.
    if (end_ - at_ >= 5 * kMostNumberBytes) {
      loc.file_number = buffered_small_number();
      loc.frequency = buffered_small_number();
      loc.emphasis = buffered_small_number();
      loc.structure = buffered_small_number();
      loc.meta_id = buffered_small_number();
    } else {
      loc.file_number = small_number();
      loc.frequency = small_number();
      loc.emphasis = small_number();
      loc.structure = small_number();
      loc.meta_id = small_number();
    }
    if (files_ >= 0) {
      // A shard's file number becomes the number of the same file in the whole collection.
      const int64_t position = file_number_position(loc.file_number);
      if (loc.file_number <= 0 || loc.file_number % 128 == 0 || position > files_) damaged();
      loc.file_number = file_number_at(files_before_ + position);
    }
    out.push_back(loc);
  }
  locations_read_ = true;
}

bool SpillReader::advance() {
  if (!locations_read_) skip_locations();
  if (!read_head()) return false;
  if (from_) {
    while (order_.less(word_, *from_)) {
      skip_locations();
      if (!read_head()) return false;
    }
    from_ = nullptr;  // every later word comes after it too
  }
  return !to_ || order_.less(word_, *to_);
}

std::vector<SpillReader*> SpillJoiner::sources(std::vector<std::unique_ptr<SpillReader>>& readers) {
  std::vector<SpillReader*> sources;
  for (auto& reader : readers) sources.push_back(reader.get());
  return sources;
}

namespace {

std::vector<std::unique_ptr<SpillReader>> open_readers(const std::vector<SpillFile>& files, const WordOrder& order,
                                                       const std::string* from, const std::string* to) {
  std::vector<std::unique_ptr<SpillReader>> readers;
  readers.reserve(files.size());
  for (const SpillFile& file : files) readers.push_back(std::make_unique<SpillReader>(file, order, from, to));
  return readers;
}

}  // namespace

SpillJoiner::SpillJoiner(const std::vector<SpillFile>& files, const WordOrder& order, bool with_locations,
                         const std::string* from, const std::string* to)
    : with_locations_(with_locations),
      readers_(open_readers(files, order, from, to)),
      merge_(sources(readers_), SpillReader::Compare{}) {}

bool SpillJoiner::next(JoinedWord& joined) {
  const std::vector<size_t>& group = merge_.next();
  if (group.empty()) return false;
  WordNode& node = joined.node;
  node.word = merge_.source(group.front()).word();
  node.locations.clear();
  joined.location_count = 0;
  bool first = true;
  // The group comes in file order, so the locations join in the order one
  // store would have created them.
  for (size_t i : group) {
    SpillReader& reader = merge_.source(i);
    if (first) {
      node.file_count = reader.file_count();
      node.first_emphasized = reader.first_emphasized();
      first = false;
    } else {
      // In one store this file's first location would have been a new
      // location of a known word: counted when it came without emphasis.
      node.file_count += reader.file_count() - 1 + (reader.first_emphasized() ? 0 : 1);
    }
    joined.location_count += static_cast<int64_t>(reader.location_count());
    if (with_locations_) reader.read_locations(node.locations);
  }
  return true;
}

WordSpill::WordSpill(size_t budget, const WordOrder& order, bool write_aside)
    : budget_(budget),
      order_(order),
      write_aside_(write_aside),
      // Half the room for open files, so that the reading threads' documents
      // and the writing of the records find theirs.
      width_(std::clamp<size_t>(open_file_room(kMostSpillFiles * 2) / 2, 2, kMostSpillFiles)) {}

WordSpill::~WordSpill() {
  if (aside_.joinable()) aside_.join();
}

void WordSpill::spill(IndexStore& store) {
  if (write_aside_)
    spill_aside(store);
  else
    spill_here(store);
}

void WordSpill::finish(IndexStore& store) {
  spill_here(store);
  // The smallest spill files, the latest, are joined until the rest can be read side by side.
  while (files_.size() > width_) join_last(std::min(width_, files_.size() - width_ + 1));
}

namespace {

std::vector<std::pair<std::string, int64_t>> write_spill_file(const std::string& path,
                                                              const std::vector<const WordNode*>& sorted) {
  SpillWriter writer(path);
  for (size_t k = 0; k < sorted.size(); ++k) {
    prefetch_nodes_ahead(sorted.data(), k, sorted.size());
    writer.add(*sorted[k]);
  }
  return writer.finish();
}

}  // namespace

void WordSpill::spill_here(IndexStore& store) {
  finish_aside();
  aside_words_ = TakenWords{};  // no spill file is written aside after this one
  files_.push_back(SpillFile{new_temporary_file(), {}});
  // Written here, a spill file may be the last: the next one gets no room ahead.
  const TakenWords taken = store.take_words(0);
  files_.back().marks = write_spill_file(files_.back().path, sort_nodes(taken.nodes, order_));
  join_full_tiers();
}

void WordSpill::spill_aside(IndexStore& store) {
  finish_aside();
  join_full_tiers();
  files_.push_back(SpillFile{new_temporary_file(), {}});
  // The words written last time leave their memory to the next ones.
  aside_words_ = store.take_words(store.unique_word_count(), std::move(aside_words_));
  // The entry is not touched by this thread until the writer is joined.
  aside_ = std::thread([this, file = &files_.back()] {
    try {
      file->marks = write_spill_file(file->path, sort_nodes(aside_words_.nodes, order_));
    } catch (...) {
      aside_error_ = std::current_exception();
    }
    aside_words_.nodes.clear();
    if (aside_words_.pool) aside_words_.pool->reset();
  });
}

void WordSpill::finish_aside() {
  if (!aside_.joinable()) return;
  aside_.join();
  if (aside_error_) std::rethrow_exception(std::exchange(aside_error_, nullptr));
}

void WordSpill::join_full_tiers() {
  while (true) {
    size_t same = 0;
    while (same < files_.size() && files_[files_.size() - 1 - same].joins == files_.back().joins) ++same;
    if (same < width_) return;
    join_last(width_);
  }
}

void WordSpill::join_last(size_t count) {
  // Spill files next to each other hold the documents of one stretch of file
  // numbers, so joined in place they keep the order of the whole.
  const std::vector<SpillFile> last(files_.end() - static_cast<std::ptrdiff_t>(count), files_.end());
  SpillWriter joined(new_temporary_file());
  {
    SpillJoiner joiner(last, order_, true);
    JoinedWord word;
    while (joiner.next(word)) joined.add(word.node);
  }
  SpillFile file{joined.path(), joined.finish(), 0};
  for (const SpillFile& earlier : last) {
    file.joins = std::max(file.joins, earlier.joins + 1);
    if (!earlier.borrowed) directory_.remove_file(earlier.path);
  }
  files_.resize(files_.size() - count);
  files_.push_back(std::move(file));
}

}  // namespace kwest
