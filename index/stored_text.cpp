/*
 * Stores the text of documents as a run of compressed records and finds each one again through a
 * table of offsets at the end of the file. The writer notes the file offset before each record it
 * appends, and commit writes those offsets out behind the last record. The reader goes the other
 * way: open checks the trailer and the table's size, bounds turns a position into two offsets, and
 * frame or read fetches the bytes between them. A document is known only by its place in the
 * table, so records have to be added in file-list order, with an entry even for a document without
 * text. Joining copies the records as they are, without decompressing them.
 */
#include "index/stored_text.h"

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace kwest {
namespace {

constexpr std::string_view kFirstLine = "KwestText 1\n";
constexpr std::string_view kEndMark = "KwTxEnd\n";
constexpr size_t kTrailer = 8 + 8 + 8;
// A frame never holds more than a document's three fields at their limits.
constexpr size_t kMaxFrameText = kMaxVisibleBody * 5 + 64;
constexpr int kLevel = 3;

void put_number(std::string& out, uint64_t value) { put_little_endian(out, value, 8); }

uint64_t get_number(const unsigned char* p) { return get_little_endian(p, 8); }

// Writes a length in groups of 7 bits, lowest first, with the high bit set on each byte that has
// another after it: 300 becomes 0xAC 0x02, and lengths below 128 take one byte.
void put_length(std::string& out, size_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

// Takes one length and its bytes off the front of the view. On failure the view may already have
// lost some bytes, so a caller has to give up the whole record.
bool get_field(std::string_view& in, std::string& field) {
  size_t n = 0;
  int shift = 0;
  while (true) {
    // The shift goes 0, 7, ... 35, so a length of more than six bytes is refused.
    if (in.empty() || shift > 35) return false;
    const unsigned char b = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    n |= static_cast<size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
    shift += 7;
  }
  // substr would quietly shorten a length that runs past the end, so this has to be tested first.
  if (n > in.size()) return false;
  field.assign(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

}  // namespace

std::string stored_text_path(const std::string& index_path) { return index_path + ".text"; }

// The reader looks for exactly kCompanionIdentityDigits characters of identity before the newline.
// Clearing the offsets lets positions start again from 0.
bool StoredTextWriter::open(const std::string& path, const std::string& identity) {
  if (!file_.open(path)) return false;
  file_.write(std::string(kFirstLine));
  file_.write(identity + "\n");
  starts_.clear();
  return !file_.failed();
}

namespace {

// One zstd frame of the fields, each a length and its bytes; "" when
// compression fails (the document is then stored without text, not lost
// from the table).
std::string compressed(std::initializer_list<const std::string*> fields) {
  std::string plain;
  for (const std::string* f : fields) {
    put_length(plain, f->size());
    plain += *f;
  }
  // The bound is the worst case for this input, so compression does not run out of room; the frame
  // is cut to its real size below.
  std::string frame(ZSTD_compressBound(plain.size()), '\0');
  const size_t n = ZSTD_compress(frame.data(), frame.size(), plain.data(), plain.size(), kLevel);
  if (ZSTD_isError(n)) return std::string();
  frame.resize(n);
  return frame;
}

// The fields of one frame, or nullopt when it is damaged.
std::optional<std::string> decompressed(std::string_view frame) {
  // No bytes give no fields here, but read still refuses them, because get_field needs at least a
  // length byte.
  if (frame.empty()) return std::string();
  const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
  // The size comes from the frame's own header, which ZSTD_compress fills in. It is tested before
  // the buffer is made, so a damaged header cannot ask for a huge allocation.
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > kMaxFrameText) return std::nullopt;
  std::string plain(static_cast<size_t>(size), '\0');
  const size_t n = ZSTD_decompress(plain.data(), plain.size(), frame.data(), frame.size());
  if (ZSTD_isError(n) || n != plain.size()) return std::nullopt;
  return plain;
}

}  // namespace

void StoredTextWriter::add(const VisibleText& text) {
  // Two frames: the short fields with the word counts, which ranking reads,
  // then the body, which only excerpts and phrases need.
  const std::string head = compressed({&text.title, &text.headings, &text.counts});
  const std::string body = compressed({&text.body});
  frame_.clear();
  // Even empty fields write a length byte each and so give a frame; an empty string means that
  // compression failed. The record then stays empty as a whole.
  if (!head.empty() && !body.empty()) {
    put_length(frame_, head.size());
    frame_ += head;
    frame_ += body;
  }
  add_frame(frame_);
}

void StoredTextWriter::add_frame(std::string_view frame) {
  // Taken before the write, and for an empty frame too, so that table positions stay in step with
  // the file list.
  starts_.push_back(file_.offset());
  file_.write(frame.data(), frame.size());
}

bool StoredTextWriter::commit() {
  std::string table;
  table.reserve((starts_.size() + 1) * 8 + kTrailer);
  const int64_t table_at = file_.offset();
  for (int64_t start : starts_) put_number(table, static_cast<uint64_t>(start));
  // The table's own offset is also the end of the last record, so record i always lies between
  // entries i and i + 1. Records starting at 100 and 160 with the table at 210 give the entries
  // 100, 160, 210, then the count 2, the offset 210 and the mark.
  put_number(table, static_cast<uint64_t>(table_at));
  put_number(table, starts_.size());
  put_number(table, static_cast<uint64_t>(table_at));
  table += kEndMark;
  file_.write(table);
  return file_.commit();
}

StoredTextReader::~StoredTextReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool StoredTextReader::read_at(int64_t offset, void* data, size_t n) const {
  return read_fully_at(fd_, offset, static_cast<char*>(data), n) == n;
}

bool StoredTextReader::open(const std::string& path, const std::string& identity) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  count_ = 0;
  identity_.clear();
  if (fd_ < 0) return false;
  // Every refusal after the file is opened goes through here, so that is_open is false and bounds
  // turns down all positions.
  auto refuse = [this] {
    ::close(fd_);
    fd_ = -1;
    count_ = 0;
    return false;
  };
  const off_t size = ::lseek(fd_, 0, SEEK_END);
  const size_t head = kFirstLine.size() + kCompanionIdentityDigits + 1;
  // The smallest whole file has no documents but still one table entry. A failed lseek gives -1
  // and is refused here as well.
  if (size < static_cast<off_t>(head + 8 + kTrailer)) return refuse();
  std::string first(head, '\0');
  if (!read_at(0, first.data(), head)) return refuse();
  if (first.compare(0, kFirstLine.size(), kFirstLine) != 0 || first.back() != '\n') return refuse();
  const std::string found = first.substr(kFirstLine.size(), kCompanionIdentityDigits);
  if (!is_companion_identity(found) || (!identity.empty() && found != identity)) return refuse();
  unsigned char trailer[kTrailer];
  if (!read_at(size - static_cast<off_t>(kTrailer), trailer, kTrailer)) return refuse();
  if (std::memcmp(trailer + 16, kEndMark.data(), 8) != 0) return refuse();
  const uint64_t count = get_number(trailer);
  const uint64_t table = get_number(trailer + 8);
  const uint64_t table_bytes = static_cast<uint64_t>(size) - kTrailer - table;
  // The subtraction above wraps when the table offset is too large, which the second test catches.
  // Testing count against table_bytes / 8 first keeps (count + 1) * 8 from overflowing. Two
  // documents need 24 table bytes.
  if (table < head || table > static_cast<uint64_t>(size) - kTrailer || count > table_bytes / 8 ||
      table_bytes != (count + 1) * 8)
    return refuse();
  count_ = static_cast<int64_t>(count);
  table_ = static_cast<int64_t>(table);
  frames_end_ = static_cast<int64_t>(table);
  identity_ = found;
  return true;
}

bool StoredTextReader::bounds(int64_t position, int64_t& start, int64_t& end) const {
  if (fd_ < 0 || position < 0 || position >= count_) return false;
  unsigned char table[16];
  if (!read_at(table_ + position * 8, table, sizeof table)) return false;
  const uint64_t from = get_number(table), to = get_number(table + 8);
  // Callers size their buffers by this difference, so it is limited here.
  if (from > to || to > static_cast<uint64_t>(frames_end_) || to - from > kMaxFrameText) return false;
  start = static_cast<int64_t>(from);
  end = static_cast<int64_t>(to);
  return true;
}

// An empty string is a document stored without text, while nullopt is a failure; join_stored_texts
// relies on the difference.
std::optional<std::string> StoredTextReader::frame(int64_t position) const {
  int64_t start = 0, end = 0;
  if (!bounds(position, start, end)) return std::nullopt;
  std::string frame(static_cast<size_t>(end - start), '\0');
  if (!frame.empty() && !read_at(start, frame.data(), frame.size())) return std::nullopt;
  return frame;
}

std::optional<VisibleText> StoredTextReader::read(int64_t position, bool with_body) const {
  int64_t start = 0, end = 0;
  if (!bounds(position, start, end)) return std::nullopt;
  VisibleText text;
  if (start == end) return text;
  // The record: the head frame's length, the head frame, the body frame.
  // Without the body only the length and the head are read.
  std::string record(static_cast<size_t>(std::min<int64_t>(end - start, 10)), '\0');
  if (!read_at(start, record.data(), record.size())) return std::nullopt;
  std::string_view in = record;
  size_t n = 0;
  int shift = 0;
  while (true) {
    if (in.empty() || shift > 35) return std::nullopt;
    const unsigned char b = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    n |= static_cast<size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
    shift += 7;
  }
  // The bytes that the length itself took. In a record of 1000 bytes whose head frame has 300, the
  // length takes 2, so 300 bytes are wanted without the body and 998 with it, of which the last
  // 698 are the body frame.
  const size_t skip = record.size() - in.size();
  if (n > static_cast<size_t>(end - start) - skip) return std::nullopt;
  const size_t wanted = with_body ? static_cast<size_t>(end - start) - skip : n;
  // Resizing may move the bytes that the view points into, so the view is set again after the
  // read.
  record.resize(wanted);
  if (wanted > 0 && !read_at(start + static_cast<int64_t>(skip), record.data(), wanted)) return std::nullopt;
  in = record;
  const std::optional<std::string> head = decompressed(in.substr(0, n));
  if (!head) return std::nullopt;
  std::string_view fields = *head;
  if (!get_field(fields, text.title) || !get_field(fields, text.headings) || !get_field(fields, text.counts) ||
      !fields.empty())
    return std::nullopt;
  // The body field stays empty here, and damage in the body frame goes unnoticed.
  if (!with_body) return text;
  const std::optional<std::string> body = decompressed(in.substr(n));
  if (!body) return std::nullopt;
  fields = *body;
  if (!get_field(fields, text.body) || !fields.empty()) return std::nullopt;
  return text;
}

bool join_stored_texts(const std::vector<std::string>& pieces, const std::string& path, const std::string& identity,
                       std::string& message) {
  StoredTextWriter writer;
  if (!writer.open(path, identity)) {
    message = "Couldn't write the stored text \"" + path + "\".";
    return false;
  }
  for (const std::string& piece : pieces) {
    StoredTextReader reader;
    // The empty identity accepts a piece of any run; the result carries only the new one.
    if (!reader.open(piece, "")) {
      message = "The stored text \"" + piece + "\" cannot be read.";
      return false;
    }
    for (int64_t i = 0; i < reader.documents(); ++i) {
      const std::optional<std::string> frame = reader.frame(i);
      if (!frame) {
        message = "The stored text \"" + piece + "\" is damaged.";
        return false;
      }
      writer.add_frame(*frame);
    }
  }
  // Failed writes in the loop above show only here. Returning without commit leaves the target
  // file as it was.
  if (writer.failed() || !writer.commit()) {
    message = "Couldn't write the stored text \"" + path + "\".";
    return false;
  }
  return true;
}

}  // namespace kwest
