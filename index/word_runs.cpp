/*
 * Spills the sorted words of an index run to temporary files and reads those files back as one
 * sorted, joined sequence. RunWriter encodes each word into a PrivateFile's buffer and notes a
 * mark at intervals; RunJoiner opens a Reader per run, starts near a wanted word by the marks and
 * keeps the readers in a heap by their current words. Both sides share one byte layout, so a
 * change in RunWriter::add or put_location needs its match in next_word and read_locations. A run
 * must be finished before a joiner opens it, or its buffered tail is absent.
 */
#include "index/word_runs.h"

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

// Bytes gathered before a run file is written to, and read from it at once.
constexpr size_t kWriteBuffer = size_t{1} << 20;
// Each open run holds a buffer of this size, so a join of 100 runs takes about 6 MB for them.
constexpr size_t kReadBuffer = size_t{64} << 10;
constexpr size_t kSpoolBuffer = size_t{256} << 10;
// A word longer than this is no word the parser can file; such a size marks
// a damaged run.
constexpr uint64_t kMostWordSize = 1 << 16;
// Every this many words a run notes where an entry begins.
constexpr size_t kMarkEvery = 256;

// The system's reason is said as for the index file itself; without one,
// errno right after the failing call holds it.
[[noreturn]] void cannot_write(const std::string& path, int error = errno) {
  fatal_error(with_reason("Couldn't write the temporary file \"" + path + "\".", error));
}

[[noreturn]] void damaged(const std::string& path) {
  fatal_error("Couldn't read the temporary file \"" + path + "\".");
}

// 300 goes out as 0xAC (its low seven bits, 0x2C, with the high bit set) and then 0x02. The last
// group is written outside the loop, so 0 still takes one byte.
void put_number(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Without the casts to uint32_t a negative value would be widened with its sign to 64 bits, which
// small_number rejects. With them -1 goes out as 0xFFFFFFFF in five bytes and comes back as -1.
void put_location(std::string& out, const WordLocation& loc) {
  put_number(out, static_cast<uint32_t>(loc.file_number));
  put_number(out, static_cast<uint32_t>(loc.frequency));
  put_number(out, static_cast<uint32_t>(loc.emphasis));
  put_number(out, static_cast<uint32_t>(loc.structure));
  put_number(out, static_cast<uint32_t>(loc.meta_id));
}

// An empty TMPDIR counts as unset.
std::string temporary_root() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? std::string(dir) : std::string(P_tmpdir);
}

}  // namespace

std::string RunDirectory::new_file() {
  if (!directory_.created()) {
    const std::string root = temporary_root();
    if (!directory_.create(root, "kwest-runs-")) fatal_error("Couldn't create a temporary file in \"" + root + "\".");
  }
  // The counter only goes up, also after remove_file, because PrivateFile refuses a path that
  // already exists.
  return directory_.path() + "/run-" + std::to_string(++next_);
}

void RunDirectory::remove_file(const std::string& path) { ::unlink(path.c_str()); }

PrivateFile::PrivateFile(std::string path, size_t flush_at) : path_(std::move(path)), flush_at_(flush_at) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) cannot_write(path_);
  // written() looks at the size only after an entry is appended, so the buffer runs past flush_at_
  // by part of that entry; the extra room spares a reallocation when the overrun is small.
  buffer_.reserve(flush_at_ + 4096);
}

// Closes without flushing: bytes still in the buffer are dropped unless finish() or flush() came
// first.
PrivateFile::~PrivateFile() {
  if (fd_ >= 0) ::close(fd_);
}

void PrivateFile::flush() {
  if (const int error = write_fully(fd_, buffer_.data(), buffer_.size()); error != 0) cannot_write(path_, error);
  // Moves the count from the buffer to flushed_, so size() gives the same value before and after a
  // flush and marks stay right.
  flushed_ += static_cast<int64_t>(buffer_.size());
  buffer_.clear();
}

void PrivateFile::finish() {
  flush();
  const int fd = fd_;
  // Cleared before the close, so that the destructor cannot close the same descriptor again. The
  // result of close matters because some file systems report a failed write only there.
  fd_ = -1;
  if (::close(fd) != 0) cannot_write(path_);
}

void PrivateFile::read_back_into(std::vector<char>& chunk, const std::function<void(const char*, size_t)>& take) {
  flush();
  if (::lseek(fd_, 0, SEEK_SET) != 0) damaged(path_);
  int64_t read_back = 0;
  while (true) {
    const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) damaged(path_);
    if (n == 0) break;
    take(chunk.data(), static_cast<size_t>(n));
    read_back += n;
  }
  // A file that came back shorter or longer than what was written is caught here, after take has
  // already seen its bytes.
  if (read_back != flushed_) damaged(path_);
}

std::vector<std::pair<std::string, int64_t>> write_run(const std::string& path,
                                                       const std::vector<const WordNode*>& sorted) {
  RunWriter run(path);
  for (const WordNode* node : sorted) run.add(*node);
  return run.finish();
}

RunWriter::RunWriter(std::string path) : file_(std::move(path), kWriteBuffer) {}

void RunWriter::add(const WordNode& node) {
  // Taken before any byte of the entry is appended, so size() is where the entry begins. Words 0,
  // 256, 512 and so on are marked, and the first mark of a run has offset 0.
  if (words_++ % kMarkEvery == 0) marks_.emplace_back(node.word, file_.size());
  // The locations are encoded apart because their size in bytes goes before them; a reader that
  // only counts uses that size to skip them undecoded.
  locations_.clear();
  for (const WordLocation& loc : node.locations) put_location(locations_, loc);
  std::string& out = file_.buffer();
  put_number(out, node.word.size());
  out += node.word;
  put_number(out, static_cast<uint32_t>(node.file_count));
  put_number(out, node.first_emphasized ? 1 : 0);
  put_number(out, node.locations.size());
  put_number(out, locations_.size());
  out += locations_;
  file_.written();
}

std::vector<std::pair<std::string, int64_t>> RunWriter::finish() {
  file_.finish();
  // The marks are moved out and the file is closed, so a writer is finished once and takes no more
  // words.
  return std::move(marks_);
}

RecordSpool::RecordSpool(std::string path) : file_(std::move(path), kSpoolBuffer) {}

void RecordSpool::copy_into(AtomicFile& file) {
  // The bytes are copied unchanged, but offsets taken from the spool still count from kOrigin: a
  // record at spool offset o lies at s + o - 1 in the file, where s was file.offset() before the
  // copy.
  file_.read_back([&file](const char* data, size_t n) { file.write(data, n); });
}

// One run being read: a buffer over the file and the entry under it.
struct RunJoiner::Reader {
  std::string path;
  int fd = -1;
  std::vector<char> buffer = std::vector<char>(kReadBuffer);
  // The bytes from at up to end are read from the file but not yet consumed.
  size_t at = 0, end = 0;
  bool ended = false;  // the file has no more bytes to give
  // The current entry.
  std::string word;
  // Always the key of `word`, set with it in next_word; the heap compares it first.
  WordSortKey key{};
  int32_t file_count = 0;
  bool first_emphasized = false;
  uint64_t location_count = 0;

  ~Reader() {
    if (fd >= 0) ::close(fd);
  }

  bool refill() {
    if (ended) return false;
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(at), buffer.begin() + static_cast<std::ptrdiff_t>(end),
              buffer.begin());
    end -= at;
    at = 0;
    // A read may return fewer bytes than asked for, so reading goes on until the buffer is full or
    // the file ends. The last bytes are still handed out after `ended` is set.
    while (end < buffer.size()) {
      const ssize_t n = ::read(fd, buffer.data() + end, buffer.size() - end);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) damaged(path);
      if (n == 0) {
        ended = true;
        break;
      }
      end += static_cast<size_t>(n);
    }
    return end > 0;
  }
  int byte() {
    if (at == end && !refill()) return -1;
    return static_cast<unsigned char>(buffer[at++]);
  }
  uint64_t number() {
    uint64_t value = 0;
    // Ten groups at most: a tenth byte with its high bit still set means a damaged run. 0xAC 0x02
    // gives 0x2C + (2 << 7) = 44 + 256 = 300.
    for (int shift = 0; shift < 64; shift += 7) {
      const int c = byte();
      if (c < 0) damaged(path);
      value |= static_cast<uint64_t>(c & 0x7F) << shift;
      if ((c & 0x80) == 0) return value;
    }
    damaged(path);
  }
  int32_t small_number() {
    const uint64_t value = number();
    if (value > UINT32_MAX) damaged(path);
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  // Reads the next entry's head; false at the end of the file.
  bool next_word(const WordOrder& order) {
    // Only here, between two entries, may the file end; an end inside an entry is damage.
    if (at == end && !refill()) return false;
    const uint64_t size = number();
    if (size > kMostWordSize) damaged(path);
    word.clear();
    while (word.size() < size) {
      if (at == end && !refill()) damaged(path);
      // A word may straddle two buffer fills, so it is taken in pieces.
      const size_t take = std::min(static_cast<size_t>(size) - word.size(), end - at);
      word.append(buffer.data() + at, take);
      at += take;
    }
    key = word_sort_key(order, word);
    file_count = small_number();
    first_emphasized = number() != 0;
    // The reader now stands before the size of the locations, so read_locations has to be called
    // before the next next_word.
    location_count = number();
    return true;
  }
  // Reads the entry's locations, or passes over them.
  void read_locations(std::vector<WordLocation>* out) {
    uint64_t bytes = number();
    if (!out) {
      while (bytes > 0) {
        if (at == end && !refill()) damaged(path);
        const size_t take = static_cast<size_t>(std::min<uint64_t>(bytes, end - at));
        at += take;
        bytes -= take;
      }
      return;
    }
    for (uint64_t i = 0; i < location_count; ++i) {
      WordLocation loc;
      loc.file_number = small_number();
      loc.frequency = small_number();
      loc.emphasis = small_number();
      loc.structure = small_number();
      loc.meta_id = small_number();
      out->push_back(loc);
    }
  }
};

// order and *to are kept by reference and pointer and must outlive the joiner; *from is used only
// in this constructor.
RunJoiner::RunJoiner(const std::vector<WordRun>& runs, const WordOrder& order, bool with_locations,
                     const std::string* from, const std::string* to)
    : order_(order), with_locations_(with_locations), to_(to) {
  for (const WordRun& run : runs) {
    auto reader = std::make_unique<Reader>();
    reader->path = run.path;
    reader->fd = ::open(run.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (reader->fd < 0) damaged(run.path);
    if (from) {
      // Starts at the last mark before `from`, then passes over the words before it.
      int64_t start = 0;
      // With marks a at 0, m at 9000 and t at 18000, a `from` of p starts at 9000. A mark equal to
      // `from` is not taken, since the comparison is strict; the loop below then skips up to it
      // from the mark before.
      for (const auto& [word, offset] : run.marks) {
        if (!order.less(word, *from)) break;
        start = offset;
      }
      if (::lseek(reader->fd, start, SEEK_SET) != start) damaged(run.path);
    }
    readers_.push_back(std::move(reader));
  }
  for (size_t i = 0; i < readers_.size(); ++i) {
    Reader& reader = *readers_[i];
    bool more = reader.next_word(order_);
    while (more && from && order.less(reader.word, *from)) {
      reader.read_locations(nullptr);
      more = reader.next_word(order_);
    }
    // Runs are sorted, so one whose first word is not before `to` has nothing to give and stays
    // out of the heap.
    if (more && (!to_ || order.less(reader.word, *to_))) heap_.push_back(i);
  }
  std::make_heap(heap_.begin(), heap_.end(), [this](size_t a, size_t b) { return later(a, b); });
}

RunJoiner::~RunJoiner() = default;

// The standard heap keeps its greatest element on top, so ordering by "later" puts the least word
// there. The tie on the run number is what makes equal words come off in run order.
bool RunJoiner::later(size_t a, size_t b) const {
  const Reader& ra = *readers_[a];
  const Reader& rb = *readers_[b];
  if (ra.key != rb.key) return rb.key < ra.key;
  if (ra.word != rb.word) return order_.less(rb.word, ra.word);
  return a > b;
}

bool RunJoiner::next(JoinedWord& joined) {
  if (heap_.empty()) return false;
  auto cmp = [this](size_t a, size_t b) { return later(a, b); };
  WordNode& node = joined.node;
  node.word = readers_[heap_.front()]->word;
  node.locations.clear();
  joined.location_count = 0;
  bool first = true;
  // Equal words come off the heap in run order, so their locations join in
  // the order one store would have created them.
  while (!heap_.empty() && readers_[heap_.front()]->word == node.word) {
    // Moves the top reader to the back, outside the heap, before its word changes; advancing it
    // inside would break the heap order. Below it is sifted in again or dropped from the back.
    std::pop_heap(heap_.begin(), heap_.end(), cmp);
    Reader& reader = *readers_[heap_.back()];
    // If two runs hold file counts 3 and 2 for a word, the sum is 3 + 2 - 1 + 1 = 5 when the
    // second run's first location came without emphasis, and 4 when it came with it.
    if (first) {
      node.file_count = reader.file_count;
      node.first_emphasized = reader.first_emphasized;
      first = false;
    } else {
      // In one store this run's first location would have been a new
      // location of a known word: counted when it came without emphasis.
      node.file_count += reader.file_count - 1 + (reader.first_emphasized ? 0 : 1);
    }
    joined.location_count += static_cast<int64_t>(reader.location_count);
    // Called even when only counting, since the next entry begins after these bytes.
    reader.read_locations(with_locations_ ? &node.locations : nullptr);
    if (reader.next_word(order_) && (!to_ || order_.less(reader.word, *to_)))
      std::push_heap(heap_.begin(), heap_.end(), cmp);
    else
      heap_.pop_back();
  }
  return true;
}

}  // namespace kwest
