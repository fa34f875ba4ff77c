#include "index/stored_text.h"

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace kwest {
namespace {

constexpr std::string_view kFirstLine = "KwestText 1\n";
constexpr std::string_view kEndMark = "KwTxEnd\n";
constexpr size_t kIdentityDigits = 32;
constexpr size_t kTrailer = 8 + 8 + 8;
constexpr std::string_view kEntryStart = "(stored-text:";
// A frame never holds more than a document's three fields at their limits.
constexpr size_t kMaxFrameText = kMaxVisibleBody * 3 + 64;
constexpr int kLevel = 3;

void put_number(std::string& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t get_number(const unsigned char* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

void put_length(std::string& out, size_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

bool get_field(std::string_view& in, std::string& field) {
  size_t n = 0;
  int shift = 0;
  while (true) {
    if (in.empty() || shift > 35) return false;
    const unsigned char b = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    n |= static_cast<size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
    shift += 7;
  }
  if (n > in.size()) return false;
  field.assign(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

bool is_identity(std::string_view text) {
  if (text.size() != kIdentityDigits) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string stored_text_path(const std::string& index_path) { return index_path + ".text"; }

std::string new_text_identity() {
  std::random_device random;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string identity;
  while (identity.size() < kIdentityDigits) {
    const unsigned value = random();
    for (int i = 0; i < 8 && identity.size() < kIdentityDigits; ++i)
      identity.push_back(kDigits[(value >> (4 * i)) & 0xF]);
  }
  return identity;
}

std::string text_identity_entry(const std::string& identity) { return std::string(kEntryStart) + identity + ")"; }

bool is_text_identity_entry(std::string_view name) { return name.substr(0, kEntryStart.size()) == kEntryStart; }

std::string text_identity_of(const MetaNames& names) {
  for (const MetaNameEntry& entry : names.entries()) {
    if (!is_text_identity_entry(entry.name)) continue;
    std::string_view rest = std::string_view(entry.name).substr(kEntryStart.size());
    if (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
    if (is_identity(rest)) return std::string(rest);
  }
  return std::string();
}

bool StoredTextWriter::open(const std::string& path, const std::string& identity) {
  if (!file_.open(path)) return false;
  file_.write(std::string(kFirstLine));
  file_.write(identity + "\n");
  starts_.clear();
  return !file_.failed();
}

void StoredTextWriter::add(const VisibleText& text) {
  std::string plain;
  plain.reserve(text.title.size() + text.headings.size() + text.body.size() + 12);
  put_length(plain, text.title.size());
  plain += text.title;
  put_length(plain, text.headings.size());
  plain += text.headings;
  put_length(plain, text.body.size());
  plain += text.body;
  frame_.resize(ZSTD_compressBound(plain.size()));
  const size_t n = ZSTD_compress(frame_.data(), frame_.size(), plain.data(), plain.size(), kLevel);
  if (ZSTD_isError(n)) {
    // Compression of a buffer of its bound does not fail; were it to, the
    // document is stored without text rather than lost from the table.
    add_frame(std::string_view());
    return;
  }
  add_frame(std::string_view(frame_.data(), n));
}

void StoredTextWriter::add_frame(std::string_view frame) {
  starts_.push_back(file_.offset());
  file_.write(frame.data(), frame.size());
}

bool StoredTextWriter::commit() {
  std::string table;
  table.reserve((starts_.size() + 1) * 8 + kTrailer);
  const int64_t table_at = file_.offset();
  for (int64_t start : starts_) put_number(table, static_cast<uint64_t>(start));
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
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t got = ::pread(fd_, p, n, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

bool StoredTextReader::open(const std::string& path, const std::string& identity) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  count_ = 0;
  identity_.clear();
  if (fd_ < 0) return false;
  auto refuse = [this] {
    ::close(fd_);
    fd_ = -1;
    count_ = 0;
    return false;
  };
  const off_t size = ::lseek(fd_, 0, SEEK_END);
  const size_t head = kFirstLine.size() + kIdentityDigits + 1;
  if (size < static_cast<off_t>(head + 8 + kTrailer)) return refuse();
  std::string first(head, '\0');
  if (!read_at(0, first.data(), head)) return refuse();
  if (first.compare(0, kFirstLine.size(), kFirstLine) != 0 || first.back() != '\n') return refuse();
  const std::string found = first.substr(kFirstLine.size(), kIdentityDigits);
  if (!is_identity(found) || (!identity.empty() && found != identity)) return refuse();
  unsigned char trailer[kTrailer];
  if (!read_at(size - static_cast<off_t>(kTrailer), trailer, kTrailer)) return refuse();
  if (std::memcmp(trailer + 16, kEndMark.data(), 8) != 0) return refuse();
  const uint64_t count = get_number(trailer);
  const uint64_t table = get_number(trailer + 8);
  const uint64_t table_bytes = static_cast<uint64_t>(size) - kTrailer - table;
  if (table < head || table > static_cast<uint64_t>(size) - kTrailer || count > table_bytes / 8 ||
      table_bytes != (count + 1) * 8)
    return refuse();
  count_ = static_cast<int64_t>(count);
  table_ = static_cast<int64_t>(table);
  frames_end_ = static_cast<int64_t>(table);
  identity_ = found;
  return true;
}

std::optional<std::string> StoredTextReader::frame(int64_t position) const {
  if (fd_ < 0 || position < 0 || position >= count_) return std::nullopt;
  unsigned char bounds[16];
  if (!read_at(table_ + position * 8, bounds, sizeof bounds)) return std::nullopt;
  const uint64_t start = get_number(bounds), end = get_number(bounds + 8);
  if (start > end || end > static_cast<uint64_t>(frames_end_) || end - start > kMaxFrameText) return std::nullopt;
  std::string frame(end - start, '\0');
  if (!frame.empty() && !read_at(static_cast<int64_t>(start), frame.data(), frame.size())) return std::nullopt;
  return frame;
}

std::optional<VisibleText> StoredTextReader::read(int64_t position) const {
  const std::optional<std::string> compressed = frame(position);
  if (!compressed) return std::nullopt;
  if (compressed->empty()) return VisibleText{};
  const unsigned long long size = ZSTD_getFrameContentSize(compressed->data(), compressed->size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > kMaxFrameText) return std::nullopt;
  std::string plain(static_cast<size_t>(size), '\0');
  const size_t n = ZSTD_decompress(plain.data(), plain.size(), compressed->data(), compressed->size());
  if (ZSTD_isError(n) || n != plain.size()) return std::nullopt;
  std::string_view in = plain;
  VisibleText text;
  if (!get_field(in, text.title) || !get_field(in, text.headings) || !get_field(in, text.body)) return std::nullopt;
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
  if (writer.failed() || !writer.commit()) {
    message = "Couldn't write the stored text \"" + path + "\".";
    return false;
  }
  return true;
}

}  // namespace kwest
