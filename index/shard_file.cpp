/*
 * Writes one shard's words and tail to a single file, and reads the tail back. Writing goes front
 * to back: mark, word entries, tail, then a fixed-size end that holds the tail's offset, known
 * only once the words are out. Reading goes the other way: the end gives the offset, the offset
 * gives the tail, and the words are left in place, described by their range. tail_bytes and
 * parse_tail must keep the same fields in the same order, since the bytes carry no field names or
 * types.
 */
#include "index/shard_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/files.h"
#include "index/companion_file.h"

namespace kwest {

namespace {

constexpr char kEndMark[] = "SHARDEND";
// 8 bytes of tail offset plus the 8 letters of kEndMark without its closing zero.
constexpr size_t kEndSize = 16;
// No part of a tail is longer than this: a larger size marks a damaged file.
constexpr uint64_t kMostString = uint64_t{1} << 32;

// Low 7 bits go first, and a set top bit means more follow: 300 becomes 0xAC 0x02, and 0 becomes
// the single byte 0x00.
void put_number(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void put_string(std::string& out, const std::string& text) {
  put_number(out, text.size());
  out += text;
}

std::string tail_bytes(const IndexStore& store, const std::string& identity, const MetaNames& meta_names,
                       const std::vector<std::pair<std::string, int64_t>>& marks, const std::vector<ShardPart>& parts) {
  std::string out;
  put_string(out, identity);
  put_number(out, store.files().size());
  int64_t position = 0;
  for (const FileEntry& file : store.files()) {
    put_string(out, file.path);
    put_string(out, file.title);
    put_number(out, static_cast<uint64_t>(file.size));
    // The casts through uint32_t keep a negative 32-bit value within 32 bits. Widened directly to
    // 64 bits it would exceed the UINT32_MAX limit that parse_tail sets.
    put_number(out, static_cast<uint32_t>(store.file_word_count(file_number_at(++position))));
    put_number(out, file.properties.size());
    for (const DocProperty& property : file.properties) {
      put_number(out, static_cast<uint32_t>(property.meta_id));
      put_string(out, property.value);
    }
  }
  put_number(out, meta_names.entries().size());
  for (const MetaNameEntry& entry : meta_names.entries()) {
    put_string(out, entry.name);
    put_number(out, static_cast<uint32_t>(entry.id));
    put_number(out, entry.is_property ? 1 : 0);
    put_number(out, entry.property_only ? 1 : 0);
  }
  put_number(out, marks.size());
  for (const auto& [word, offset] : marks) {
    put_string(out, word);
    put_number(out, static_cast<uint64_t>(offset));
  }
  put_number(out, parts.size());
  for (const ShardPart& part : parts) {
    put_string(out, part.name);
    put_string(out, part.bytes);
  }
  return out;
}

// Reads the tail's numbers and strings; every read past its end fails.
class TailReader {
 public:
  // Keeps a reference, so the bytes must outlive the reader.
  explicit TailReader(const std::string& bytes) : bytes_(bytes) {}
  bool number(uint64_t& value) {
    value = 0;
    // Takes at most ten groups (shifts 0 to 63). A tenth byte that still has its top bit set
    // fails.
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ >= bytes_.size()) return false;
      const auto c = static_cast<unsigned char>(bytes_[at_++]);
      value |= static_cast<uint64_t>(c & 0x7F) << shift;
      if ((c & 0x80) == 0) return true;
    }
    return false;
  }
  template <class Int>
  bool small(Int& value, uint64_t most) {
    uint64_t v = 0;
    // A value above `most` fails before the cast could cut it short, and leaves the target as it
    // was.
    if (!number(v) || v > most) return false;
    value = static_cast<Int>(v);
    return true;
  }
  bool text(std::string& out) {
    uint64_t size = 0;
    // at_ never passes the size, so the subtraction cannot wrap, whereas at_ + size could for a
    // huge stored size.
    if (!number(size) || size > kMostString || size > bytes_.size() - at_) return false;
    out.assign(bytes_, at_, static_cast<size_t>(size));
    at_ += static_cast<size_t>(size);
    return true;
  }
  // A count of entries that each take at least one byte.
  bool count(uint64_t& value) { return number(value) && value <= bytes_.size() - at_; }
  bool ended() const { return at_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

// A read that ends early counts as failed.
bool read_at(int fd, int64_t offset, char* data, size_t n) { return read_fully_at(fd, offset, data, n) == n; }

// Appends to `tail`, so it should come in empty. On false it may be partly filled.
bool parse_tail(const std::string& bytes, ShardTail& tail) {
  // Entries are appended as they are read, never made ahead by a count that
  // a damaged file could give: memory grows with what the file holds.
  TailReader in(bytes);
  uint64_t count = 0;
  if (!in.text(tail.identity) || !in.count(count)) return false;
  FileEntry entry;
  for (uint64_t i = 0; i < count; ++i) {
    int32_t word_count = 0;
    uint64_t properties = 0;
    if (!in.text(entry.path) || !in.text(entry.title) || !in.small(entry.size, INT64_MAX) ||
        !in.small(word_count, UINT32_MAX) || !in.count(properties))
      return false;
    for (uint64_t k = 0; k < properties; ++k) {
      DocProperty& property = entry.properties.emplace_back();
      if (!in.small(property.meta_id, UINT32_MAX) || !in.text(property.value)) return false;
    }
    tail.files.add(entry.path, entry.title, entry.size, std::move(entry.properties));
    // `entry` is reused for the next file, and a moved-from list has no promised content, so it is
    // emptied here.
    entry.properties.clear();
    tail.word_counts.push_back(word_count);
  }
  if (!in.count(count)) return false;
  for (uint64_t i = 0; i < count; ++i) {
    MetaNameEntry& entry = tail.meta_names.emplace_back();
    if (!in.text(entry.name) || !in.small(entry.id, INT32_MAX) || !in.small(entry.is_property, 1) ||
        !in.small(entry.property_only, 1))
      return false;
  }
  if (!in.count(count)) return false;
  for (uint64_t i = 0; i < count; ++i) {
    auto& [word, offset] = tail.words.marks.emplace_back();
    if (!in.text(word) || !in.small(offset, INT64_MAX)) return false;
  }
  if (!in.count(count)) return false;
  for (uint64_t i = 0; i < count; ++i) {
    ShardPart& part = tail.parts.emplace_back();
    if (!in.text(part.name) || !in.text(part.bytes)) return false;
  }
  // Bytes left over after the last part also mark the tail as damaged.
  return in.ended();
}

}  // namespace

bool write_shard_file(const std::string& path, IndexStore& store, WordSpill& spill, const std::string& identity,
                      const MetaNames& meta_names, const std::vector<ShardPart>& parts, int& error) {
  AtomicFile file;
  if (!file.open(path)) {
    error = file.error();
    return false;
  }
  file.write(kShardFileMark);
  std::vector<std::pair<std::string, int64_t>> marks;
  {
    SpillWriter words(file);
    // With no spill files, all words are still in the store and need only sorting. Otherwise
    // finish must come before the joiner takes the list of files.
    if (spill.files().empty()) {
      for (const WordNode* node : sort_nodes(store.nodes(), spill.order())) words.add(*node);
    } else {
      spill.finish(store);
      SpillJoiner joiner(spill.files(), spill.order(), true);
      JoinedWord word;
      while (joiner.next(word)) words.add(word.node);
    }
    marks = words.finish();
  }
  // Taken after words.finish(), so it is both the end of the word entries and the start of the
  // tail.
  const int64_t tail_at = file.offset();
  file.write(tail_bytes(store, identity, meta_names, marks, parts));
  std::string end;
  put_little_endian(end, static_cast<uint64_t>(tail_at), 8);
  end += kEndMark;
  file.write(end);
  // Results of the writes above are not looked at one by one; commit decides whether the shard
  // exists.
  if (!file.commit()) {
    error = file.error();
    return false;
  }
  return true;
}

bool read_shard_tail(const std::string& path, ShardTail& tail, std::string& reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = error_text(errno);
    return false;
  }
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  const int64_t mark_size = static_cast<int64_t>(std::strlen(kShardFileMark));
  char head[sizeof kShardFileMark] = {};
  // The smallest size let through is 30 bytes: 14 of mark and 16 of end.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < mark_size + static_cast<int64_t>(kEndSize) ||
      !read_at(fd, 0, head, static_cast<size_t>(mark_size)) || std::memcmp(head, kShardFileMark, mark_size) != 0) {
    reason = "not a shard file";
    return false;
  }
  char end[kEndSize];
  const int64_t end_at = st.st_size - static_cast<int64_t>(kEndSize);
  if (!read_at(fd, end_at, end, kEndSize) || std::memcmp(end + 8, kEndMark, 8) != 0) {
    reason = "a damaged shard file";
    return false;
  }
  const uint64_t tail_at = get_little_endian(reinterpret_cast<const unsigned char*>(end), 8);
  // Must precede the subtraction below, which sizes the buffer. In a 1000-byte file end_at is 984,
  // so a tail_at of 900 gives 84 bytes. An offset equal to end_at passes here, but parse_tail
  // refuses the empty tail.
  if (tail_at < static_cast<uint64_t>(mark_size) || tail_at > static_cast<uint64_t>(end_at)) {
    reason = "a damaged shard file";
    return false;
  }
  std::string bytes(static_cast<size_t>(end_at - static_cast<int64_t>(tail_at)), '\0');
  if (!read_at(fd, static_cast<int64_t>(tail_at), bytes.data(), bytes.size()) || !parse_tail(bytes, tail)) {
    reason = "a damaged shard file";
    return false;
  }
  tail.words.path = path;
  tail.words.begin = mark_size;
  // Set explicitly because a negative end is taken as the file's size (see range_bounds), which
  // would count the tail among the words.
  tail.words.end = static_cast<int64_t>(tail_at);
  tail.words.borrowed = true;
  tail.words.files = static_cast<int64_t>(tail.files.size());
  return true;
}

}  // namespace kwest
