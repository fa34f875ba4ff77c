#include "index/reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "core/chars.h"
#include "core/text.h"
#include "index/property_reader.h"
#include "index/store.h"

namespace kwest {

IndexReader::IndexReader() = default;

bool IndexReader::open(const std::string& path) {
  offsets_.fill(0);
  file_offsets_at_ = 0;
  table_digits_ = 0;
  table_digits_end_ = true;  // no table until read_file_offsets notes one
  decoded_.clear();
  forget_walks();
  directory_ = WordDirectory();
  directory_identity_.clear();
  // A FIFO or a device must not hang the reader: it is opened without waiting
  // and then left closed, so it reads as an unknown format.
  // A socket is there but cannot be opened at all: it reads as unknown too.
  if (!stream_.open_without_blocking(path)) return file_size(path) >= 0 && !is_regular_file(path);
  if (!stream_.is_regular()) {
    close();
    return true;
  }
  return files_.open_without_blocking(path);
}

void IndexReader::close() {
  stream_.close();
  files_.close();
}

bool IndexReader::check_format() {
  std::string line;
  stream_.seek(0);
  stream_.read_line(line, kIndexLineCapacity);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  stream_.seek(0);
  return line == kFormatMark;
}

int IndexReader::read_stemming_flag() {
  static constexpr std::string_view kStemmingLine = "# Stemming Applied:";
  std::string line;
  int flag = 0;
  stream_.seek(0);
  // The first line without '#' is the offsets line, so the search ends there and does not run on
  // into the word records.
  while (stream_.read_line(line, kIndexLineCapacity) && line[0] == '#') {
    if (line.compare(0, kStemmingLine.size(), kStemmingLine) == 0) {
      flag = parse_int(std::string_view(line).substr(kStemmingLine.size()));
      break;
    }
  }
  stream_.seek(0);
  return flag;
}

namespace {

// The value of eight decimal digits (the first the most significant), or -1
// when a byte is not a digit. On a little-endian machine the eight bytes are
// checked and combined as one 64-bit word: each byte must be 0x30 to 0x39
// (high half 3, and adding 6 carries into no high half), then neighbouring
// digits are paired, the pairs paired, and the two halves joined.
int64_t eight_digits(const char* digits) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0u, kThrees = 0x3030303030303030u;
    uint64_t word;
    std::memcpy(&word, digits, sizeof word);
    if ((word & kHighHalves) != kThrees || ((word + 0x0606060606060606u) & kHighHalves) != kThrees) return -1;
    word -= kThrees;
    word = word * 10 + (word >> 8);
    word = (((word & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
            (((word >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
           32;
    return static_cast<int64_t>(word);
  }
  int64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    const unsigned char c = static_cast<unsigned char>(digits[i]);
    if (!is_digit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The value of a whole field at the start of the window, or -1 when the
// window holds no whole field of digits there.
int64_t whole_field(std::string_view window) {
  static_assert(kOffsetDigits == 16, "a field is two groups of eight digits");
  if (window.size() < static_cast<size_t>(kOffsetDigits)) return -1;
  const int64_t high = eight_digits(window.data()), low = eight_digits(window.data() + 8);
  if (high < 0 || low < 0) return -1;
  return high * 100000000 + low;
}

}  // namespace

template <typename Store>
void IndexReader::read_fields(size_t limit, Store&& store) {
  size_t count = 0;
  while (count < limit) {
    if (const int64_t value = whole_field(stream_.window()); value >= 0) {
      store(count++, value);
      stream_.advance(kOffsetDigits);
      continue;
    }
    // A field that the window cuts, or one that ends early: byte by byte.
    int64_t value = 0;
    for (int digits = 0; digits < kOffsetDigits; ++digits) {
      const int c = stream_.get();
      if (c < 0 || c == '\n') return;
      if (!is_digit(static_cast<unsigned char>(c))) {
        stream_.unget();
        return;
      }
      value = value * 10 + (c - '0');
    }
    store(count++, value);
  }
  // A field cut short by the end of the file or by damage is not stored.
}

void IndexReader::read_offsets_table() {
  offsets_.fill(0);
  stream_.seek(0);
  while (stream_.peek() == '#') {
    int c;
    do c = stream_.get();
    while (c > 0 && c != '\n');
  }
  read_fields(kOffsetSlots, [this](size_t i, int64_t v) { offsets_[i] = v; });
  if (stream_.peek() == '\n') stream_.get();
  // The walks made in a file whose offsets line reads otherwise now tell nothing.
  if (offsets_ != walked_with_) {
    forget_walks();
    walked_with_ = offsets_;
  }
}

template <typename Visit>
void IndexReader::read_words(Visit&& visit) {
  std::string word;
  bool too_long = false;
  while (true) {
    int c = stream_.get();
    // A word that the end of the file cuts short is not taken.
    if (c < 0) return;
    if (is_space(static_cast<unsigned char>(c))) {
      if (!word.empty() && !too_long) visit(word);
      word.clear();
      too_long = false;
      if (c == '\n') return;
      continue;
    }
    if (word.size() < kMaxStoredWord)
      word.push_back(static_cast<char>(c));
    else
      too_long = true;
  }
}

void IndexReader::read_stop_words(StopWordTable& table) {
  if (offsets_[kStopWordsSlot] <= 0) return;
  stream_.seek(offsets_[kStopWordsSlot]);
  read_words([&table](const std::string& word) { table.add(word); });
}

void IndexReader::read_meta_names(MetaNames& names) {
  if (offsets_[kMetaNamesSlot] <= 0) return;
  stream_.seek(offsets_[kMetaNamesSlot]);
  read_words([&names](const std::string& entry) {
    std::string_view name = entry;
    int kind = 0;  // 0 meta name, 1 property only, 2 both
    // The kind follows the last double quote: author is a meta name, author"1 a property only, and
    // author"2 is added once as each.
    size_t quote = name.rfind('"');
    if (quote != std::string_view::npos) {
      kind = parse_int(name.substr(quote + 1));
      name = name.substr(0, quote);
    }
    if (name.empty()) return;
    if (kind == 0 || kind == 2) names.add(name, false);
    if (kind == 1 || kind == 2) names.add(name, true);
  });
}

void IndexReader::read_file_offsets() {
  // A reader kept open for one search after another checks its table once.
  if (file_offsets_at_ > 0 && file_offsets_at_ == offsets_[kFileOffsetsSlot]) return;
  file_offsets_at_ = std::max<int64_t>(offsets_[kFileOffsetsSlot], 0);
  table_digits_ = 0;
  table_digits_end_ = file_offsets_at_ == 0;
  decoded_.clear();
}

namespace {

// The number of decimal digits at the start of the window. The bytes are
// looked at 128 at a time without a branch, as the largest distance from
// '0' among them (a loop that compilers turn into vector instructions), and
// the block that holds the first other byte byte by byte.
size_t digit_run(std::string_view window) {
  const auto* const p = reinterpret_cast<const unsigned char*>(window.data());
  const size_t n = window.size();
  constexpr size_t kBlock = 128;
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    unsigned char farthest = 0;
    for (size_t j = 0; j < kBlock; ++j) farthest = std::max(farthest, static_cast<unsigned char>(p[i + j] - '0'));
    if (farthest > 9) break;
  }
  while (i < n && is_digit(p[i])) ++i;
  return i;
}

}  // namespace

void IndexReader::check_file_offsets(int64_t fields) {
  // Beyond what any file could hold: the table is then checked to its end.
  fields = std::min<int64_t>(fields, std::numeric_limits<int64_t>::max() / kOffsetDigits);
  if (table_digits_end_ || table_digits_ >= fields * kOffsetDigits) return;
  // The main stream's large window takes the table; a reader of records
  // (the decoder) finds the stream where it left it.
  const int64_t at = stream_.tell();
  while (!table_digits_end_ && table_digits_ < fields * kOffsetDigits) {
    stream_.seek(file_offsets_at_ + table_digits_);
    // A buffer's worth at a time, however much more a mapping shows: a few
    // fields asked for cost a small check.
    const std::string_view window = stream_.window().substr(0, ByteReader::kDefaultBuffer);
    const size_t digits = digit_run(window);
    table_digits_ += static_cast<int64_t>(digits);
    // A byte that is not a digit, or the end of the file, ends the fields.
    if (window.empty() || digits < window.size()) table_digits_end_ = true;
  }
  stream_.seek(at);
}

int64_t IndexReader::field_at(int64_t position) {
  char field[kOffsetDigits];
  const int64_t value = files_.read_at(file_offsets_at_ + position * kOffsetDigits, field, sizeof field) == sizeof field
                            ? whole_field(std::string_view(field, sizeof field))
                            : -1;
  return value < 0 ? 0 : value;
}

void IndexReader::decode_file_offsets(int64_t fields) {
  if (fields <= static_cast<int64_t>(decoded_.size()) ||
      (table_digits_end_ && static_cast<int64_t>(decoded_.size()) == known_file_offsets()))
    return;
  // Decoding the fields finds where they end as checking them does. Those
  // decoded before are whole, and the next one begins right after them.
  const int64_t at = stream_.tell();
  stream_.seek(file_offsets_at_ + static_cast<int64_t>(decoded_.size()) * kOffsetDigits);
  read_fields(static_cast<size_t>(fields) - decoded_.size(), [this](size_t, int64_t v) { decoded_.push_back(v); });
  stream_.seek(at);
  const int64_t decoded = static_cast<int64_t>(decoded_.size());
  if (decoded < fields) {
    table_digits_ = decoded * kOffsetDigits;
    table_digits_end_ = true;
  } else {
    table_digits_ = std::max(table_digits_, decoded * kOffsetDigits);
  }
}

void IndexReader::expect_file_offsets(int64_t last, size_t lookups) {
  if (last < 0) return;
  // Fewer than one lookup in a small block's worth of fields: each is read
  // where it lies once the bytes before it are checked.
  if (static_cast<int64_t>(lookups) * static_cast<int64_t>(kFileStreamBuffer) <= (last + 1) * kOffsetDigits)
    check_file_offsets(last + 1);
  else
    decode_file_offsets(last + 1);
}

int64_t IndexReader::read_file_offset(int position) {
  if (position < 0) return 0;
  check_file_offsets(static_cast<int64_t>(position) + 1);
  if (position >= known_file_offsets()) return 0;
  return field_at(position);
}

std::vector<int64_t> IndexReader::all_file_offsets() {
  if (file_offsets_at_ <= 0) return {};
  decode_file_offsets(kAllFields);
  return decoded_;
}

bool IndexReader::has_file_offsets() {
  check_file_offsets(1);
  return known_file_offsets() > 0;
}

int IndexReader::file_offset_count() {
  // Who needs the count ("not") reads most of the files' offsets after it.
  if (file_offsets_at_ > 0) decode_file_offsets(kAllFields);
  return static_cast<int>(known_file_offsets());
}

int IndexReader::checked_file_offset_count() {
  read_file_offsets();
  check_file_offsets(kAllFields);
  return static_cast<int>(known_file_offsets());
}

int IndexReader::count_files() {
  read_offsets_table();
  const int64_t begin = offsets_[kFileListSlot], end = offsets_[kFileOffsetsSlot];
  if (begin <= 0 || end <= 0) return 0;
  // Moves the main stream, so a caller in the middle of the word records loses its place.
  stream_.seek(begin);
  std::string line;
  int count = 0;
  while (stream_.tell() < end && read_file_entry(line, nullptr)) ++count;
  return count;
}

bool IndexReader::read_file_entry(std::string& line, PropertyList* properties) {
  if (properties) properties->clear();
  if (!stream_.read_line(line, kIndexLineCapacity)) return false;
  // The block is consumed even when nobody wants it, because the next file line begins right after
  // it.
  read_property_block(stream_, properties);
  return true;
}

std::string IndexReader::read_file_line(int file_number, int64_t* properties_offset) {
  if (properties_offset) *properties_offset = 0;
  if (file_number <= 0) return std::string();
  const int64_t position = file_number_position(file_number) - 1;
  if (position > std::numeric_limits<int>::max()) return std::string();
  return read_file_line_at(file_offset(static_cast<int>(position)), properties_offset);
}

std::string IndexReader::read_file_line_at(int64_t offset, int64_t* properties_offset) {
  if (properties_offset) *properties_offset = 0;
  if (offset <= 0) return std::string();
  std::string line;
  if (!read_line_at(offset, line)) return std::string();
  if (properties_offset) *properties_offset = files_.tell();
  return line;
}

bool IndexReader::read_line_at(int64_t offset, std::string& line) {
  files_.seek(offset);
  return files_.read_line(line, kIndexLineCapacity);
}

bool IndexReader::seek_first_record(unsigned char byte) {
  const int slot = index_slot(byte);
  if (slot < 0 || offsets_[static_cast<size_t>(slot)] <= 0) return false;
  stream_.seek(offsets_[static_cast<size_t>(slot)]);
  return true;
}

namespace {

// The word of the record at the stream's position, up to its ':', reading
// nothing at or after offset end. False when the file or the record ends, or
// the word grows too long, before the ':'. A word that the read window holds
// whole, with its ':', is taken at once; one that crosses the window's end is
// read byte by byte, to the same result.
bool read_word_of_record(ByteReader& in, int64_t end, std::string& word) {
  word.clear();
  const std::string_view window = in.window();
  const int64_t left = end - in.tell();
  if (left <= 0) return false;
  // A ':' may come at most after kMaxStoredWord bytes of word.
  const size_t reach = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(kMaxStoredWord) + 1));
  const size_t scanned = std::min(reach, window.size());
  for (size_t i = 0; i < scanned; ++i) {
    const char c = window[i];
    if (c == ':') {
      word.assign(window.data(), i);
      in.advance(i + 1);
      return true;
    }
    if (c == '\0') {
      in.advance(i + 1);
      return false;
    }
  }
  if (scanned == reach) {
    in.advance(scanned);
    return false;
  }
  while (in.tell() < end) {
    const int c = in.get();
    if (c <= 0) return false;  // the file or the record ends before ':'
    if (c == ':') return true;
    if (word.size() >= kMaxStoredWord) return false;
    word.push_back(static_cast<char>(c));
  }
  return false;
}

}  // namespace

bool IndexReader::read_record_word(std::string& word) { return read_word_of_record(stream_, records_end(), word); }

void IndexReader::read_record_locations(std::vector<StoredLocation>& locations) {
  locations.clear();
  const int64_t end = records_end();
  int32_t fields[4];
  int field = 0;
  uint32_t value = 0;
  bool after_number = false;  // the next byte is the one after a number
  // The bytes are taken a window at a time. A byte 0x00, the end of the file
  // or the end of the records ends the record.
  while (true) {
    const int64_t left = end - stream_.tell();
    const std::string_view window = stream_.window();
    if (left <= 0 || window.empty()) return;
    const size_t usable = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(window.size())));
    for (size_t i = 0; i < usable; ++i) {
      const unsigned char c = static_cast<unsigned char>(window[i]);
      if (c == 0) {
        stream_.advance(i + 1);
        return;
      }
      // The byte after every number (0x80 in a well-formed record) is dropped.
      if (after_number) {
        after_number = false;
        continue;
      }
      // One number: 7-bit groups up to the first byte without 0x80.
      value = value * 128u + static_cast<uint32_t>(c & 0x7F);
      if (c & 0x80) continue;
      if (value != 0) {
        fields[field++] = static_cast<int32_t>(value);
        if (field == 4) {
          locations.push_back(StoredLocation{fields[0], fields[1], fields[2], fields[3]});
          field = 0;
        }
      }
      value = 0;
      after_number = true;
    }
    stream_.advance(usable);
  }
}

void IndexReader::skip_record_locations() {
  // Every 0x00 byte after the ':' ends the record: numbers never hold one.
  stream_.skip_past(0, records_end());
}

namespace {

// Byte scans for the walk over the read window, eight bytes at a time on a
// little-endian machine. In (v - 0x01..) & ~v & 0x80.. the lowest set bit is
// the high bit of the first 0 byte of v, and no bit is set when v has none
// (bits above the first may be set falsely, and are never looked at).
constexpr uint64_t kEachByte = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;
constexpr bool kWordScans = std::endian::native == std::endian::little;

uint64_t load_word(const unsigned char* at) {
  uint64_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

uint64_t zero_bytes(uint64_t v) { return (v - kEachByte) & ~v & kHighBits; }

// The length of the common start of a and b, of at most n bytes.
size_t common_start(const unsigned char* a, const unsigned char* b, size_t n) {
  size_t i = 0;
  if constexpr (kWordScans) {
    for (; i + 8 <= n; i += 8) {
      if (const uint64_t differ = load_word(a + i) ^ load_word(b + i))
        return i + static_cast<size_t>(std::countr_zero(differ)) / 8;
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The position of the first ':' or 0x00 byte of the n bytes at p, n if none.
size_t colon_or_zero(const unsigned char* p, size_t n) {
  size_t i = 0;
  if constexpr (kWordScans) {
    for (; i + 8 <= n; i += 8) {
      const uint64_t v = load_word(p + i);
      if (const uint64_t found = zero_bytes(v) | zero_bytes(v ^ (':' * kEachByte)))
        return i + static_cast<size_t>(std::countr_zero(found)) / 8;
    }
  }
  while (i < n && p[i] != ':' && p[i] != 0) ++i;
  return i;
}

// The position of the first 0x00 byte of the n bytes at p, n if none. Most
// records are short: their ends are looked for here before memchr is called.
size_t first_zero(const unsigned char* p, size_t n) {
  size_t i = 0;
  if constexpr (kWordScans) {
    for (; i + 8 <= n && i < 32; i += 8) {
      if (const uint64_t found = zero_bytes(load_word(p + i)))
        return i + static_cast<size_t>(std::countr_zero(found)) / 8;
    }
  }
  const void* zero = std::memchr(p + i, 0, n - i);
  return zero ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - p) : n;
}

}  // namespace

IndexReader::WalkStep IndexReader::walk_in_window(std::string_view word) {
  const std::string_view window = stream_.window();
  const int64_t left = records_end() - stream_.tell();
  if (left <= 0) return WalkStep::kAbsent;
  // Nothing at or past the end of the records is walked.
  const bool ends_records = left <= static_cast<int64_t>(window.size());
  const auto* const begin = reinterpret_cast<const unsigned char*>(window.data());
  const auto* const limit = begin + (ends_records ? static_cast<size_t>(left) : window.size());
  const auto* const wanted = reinterpret_cast<const unsigned char*>(word.data());
  const unsigned char* stored = begin;
  while (stored < limit) {
    const size_t room = static_cast<size_t>(limit - stored);
    // A ':' may come at most after kMaxStoredWord bytes of word.
    const size_t reach = std::min(room, kMaxStoredWord + 1);
    const size_t same = common_start(stored, wanted, std::min(word.size(), reach));
    // The bytes end before they tell: the walk goes on with the next window,
    // or stops at the end of the records.
    if (same == room) break;
    const unsigned char c = stored[same];
    if (same == word.size()) {
      // The stored word is the word, or longer and so greater, or damaged:
      // only the first finds it.
      if (c != ':') return WalkStep::kAbsent;
      stream_.advance(static_cast<size_t>(stored - begin) + same + 1);
      return WalkStep::kFound;
    }
    // A smaller stored word (the word's start among them) the walk passes
    // when its ':' comes in time; a greater one, or a record that ends before
    // its ':', ends the walk whether the rest of the record is sound or not.
    if (c != ':' && (c == '\0' || c > wanted[same])) return WalkStep::kAbsent;
    const size_t colon = same + colon_or_zero(stored + same, reach - same);
    if (colon == reach) {
      if (reach == kMaxStoredWord + 1) return WalkStep::kAbsent;  // too long a word
      break;
    }
    if (stored[colon] == '\0') return WalkStep::kAbsent;
    const unsigned char* numbers = stored + colon + 1;
    const size_t zero = first_zero(numbers, static_cast<size_t>(limit - numbers));
    if (numbers + zero == limit) {
      if (ends_records) return WalkStep::kAbsent;
      // The numbers run past the window: skipped through the stream.
      stream_.advance(static_cast<size_t>(numbers - begin));
      skip_record_locations();
      return stream_.tell() >= records_end() ? WalkStep::kAbsent : WalkStep::kUndecided;
    }
    stored = numbers + zero + 1;
    if (stored == limit && ends_records) return WalkStep::kAbsent;
  }
  if (ends_records && stored == limit) return WalkStep::kAbsent;
  stream_.advance(static_cast<size_t>(stored - begin));
  return WalkStep::kUndecided;
}

bool IndexReader::find_record(std::string_view word) {
  // A stored word holds no ':' or 0x00 and is no longer than kMaxStoredWord:
  // the walk cannot find any other word.
  if (word.empty() || word.size() > kMaxStoredWord || word.find_first_of(std::string_view(":\0", 2)) != word.npos)
    return false;
  const int64_t start = stream_.tell();
  std::string key(word);
  if (const auto known = walked_.find(key); known != walked_.end() && known->second.start == start) {
    if (known->second.numbers < 0) return false;
    stream_.seek(known->second.numbers);
    return true;
  }
  start_at_sample(word);
  const bool found = walk_to_record(word);
  // A reader that serves search after search keeps a bounded number.
  if (walked_.size() >= kMostWalkedWords || walked_bytes_ + key.size() > kMostWalkedBytes) forget_walks();
  walked_bytes_ += key.size();
  walked_[std::move(key)] = WalkedRecord{start, found ? stream_.tell() : -1};
  return found;
}

void IndexReader::start_at_sample(std::string_view word) {
  const RecordSample* sample = directory_.nearest(word);
  const int64_t start = stream_.tell();
  if (!sample || sample->offset <= start || sample->offset >= records_end()) return;
  // The record is taken only where the index shows it: the end of the
  // record before it, then its word and ':'.
  const size_t length = sample->word.size() + 2;
  std::string bytes(length, '\0');
  stream_.seek(sample->offset - 1);
  const bool confirmed = stream_.read(bytes.data(), length) == length && bytes.front() == '\0' &&
                         bytes.compare(1, sample->word.size(), sample->word) == 0 && bytes.back() == ':';
  stream_.seek(confirmed ? sample->offset : start);
}

void IndexReader::forget_walks() {
  walked_.clear();
  walked_bytes_ = 0;
}

bool IndexReader::walk_to_record(std::string_view word) {
  std::string stored;
  while (true) {
    switch (walk_in_window(word)) {
      case WalkStep::kFound:
        return true;
      case WalkStep::kAbsent:
        return false;
      case WalkStep::kUndecided:
        break;
    }
    // One record that the window does not hold whole, through the stream.
    if (!read_record_word(stored)) return false;
    const int order = word.compare(stored);
    if (order == 0) return true;
    if (order < 0) return false;
    skip_record_locations();
    if (stream_.tell() >= records_end()) return false;
  }
}

FileLineFields split_file_line(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  FileLineFields fields{line, {}, "0"};
  const size_t close = line.rfind('"');
  if (close == std::string_view::npos) return fields;
  const size_t open = close == 0 ? std::string_view::npos : line.rfind('"', close - 1);
  if (open == std::string_view::npos) {
    fields.title = line.substr(close + 1);
    fields.path = line.substr(0, close == 0 ? 0 : close - 1);
    return fields;
  }
  fields.title = line.substr(open + 1, close - open - 1);
  fields.path = line.substr(0, open == 0 ? 0 : open - 1);
  std::string_view size = line.substr(close + 1);
  while (!size.empty() && (size.front() == ' ' || size.front() == '\t')) size.remove_prefix(1);
  fields.size = size;
  return fields;
}

std::string_view file_line_path(std::string_view line) {
  // A line without a title is all path, its LF included, as listings show it.
  if (line.find('"') == std::string_view::npos) return line;
  return split_file_line(line).path;
}

}  // namespace kwest
