/*
 * Keeps a sample of an index's words with their offsets in a small file, and finds the last sample
 * at or before a given word. Writing builds the whole file in one string and commits it at once.
 * Loading reads it back whole, checks each entry, and sorts the samples into 256 groups by first
 * byte, which nearest then searches. A load that fails leaves the directory empty, and nearest
 * then finds nothing.
 */
#include "index/word_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/files.h"

namespace kwest {

namespace {

constexpr std::string_view kFirstLine = "KwestWords 1\n";
constexpr std::string_view kEndMark = "KwWdEnd\n";
// A directory larger than this is not one this engine wrote (a sample per
// 32 KB of records of an index of many gigabytes stays far below it).
constexpr int64_t kMostDirectoryBytes = int64_t{256} << 20;

}  // namespace

std::string word_directory_path(const std::string& index_path) { return index_path + ".words"; }

// Samples must come with rising offsets above 0 and, within a first byte, with rising words; load
// refuses the file otherwise.
bool write_word_directory(const std::string& path, const std::string& identity,
                          const std::vector<RecordSample>& samples, int& error) {
  AtomicFile file;
  if (!file.open(path)) {
    error = file.error();
    return false;
  }
  std::string bytes(kFirstLine);
  bytes += identity + "\n";
  size_t written = 0;
  for (const RecordSample& sample : samples) {
    // The length field has two bytes and load refuses a length of 0, so such words are left out.
    // The count written at the end is therefore that of the samples kept.
    if (sample.word.empty() || sample.word.size() > 0xFFFF) continue;
    put_little_endian(bytes, static_cast<uint64_t>(sample.offset), 8);
    put_little_endian(bytes, sample.word.size(), 2);
    bytes += sample.word;
    ++written;
  }
  put_little_endian(bytes, written, 8);
  bytes += kEndMark;
  file.write(bytes);
  if (!file.commit()) {
    error = file.error();
    return false;
  }
  return true;
}

bool WordDirectory::load(const std::string& path, const std::string& identity) {
  for (auto& group : by_first_byte_) group.clear();
  count_ = 0;
  if (identity.empty()) return false;
  // O_NONBLOCK keeps the open from waiting on a named pipe, which the regular-file test then turns
  // away; O_NOFOLLOW refuses a symbolic link as the last part of the path.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  std::string bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMostDirectoryBytes) {
    bytes.resize(static_cast<size_t>(st.st_size));
    bytes.resize(read_fully_at(fd, 0, bytes.data(), bytes.size()));
  }
  ::close(fd);
  const std::string head = std::string(kFirstLine) + identity + "\n";
  const size_t tail = 8 + kEndMark.size();
  // The size is tested first, so that the positions counted back from the end cannot wrap.
  if (bytes.size() < head.size() + tail || bytes.compare(0, head.size(), head) != 0 ||
      bytes.compare(bytes.size() - kEndMark.size(), kEndMark.size(), kEndMark) != 0)
    return false;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t end = bytes.size() - tail;
  const uint64_t declared = get_little_endian(data + end, 8);
  std::vector<std::vector<RecordSample>> groups(256);
  size_t at = head.size(), count = 0;
  int64_t last_offset = 0;
  while (at < end) {
    if (end - at < 10) return false;
    const auto offset = static_cast<int64_t>(get_little_endian(data + at, 8));
    const size_t length = static_cast<size_t>(get_little_endian(data + at + 8, 2));
    at += 10;
    // Starting from 0, this also refuses an offset of 0 and one that turns negative in the cast.
    // The entry for "cat" takes 10 + 3 bytes.
    if (length == 0 || end - at < length || offset <= last_offset) return false;
    RecordSample sample{bytes.substr(at, length), offset};
    at += length;
    last_offset = offset;
    std::vector<RecordSample>& group = groups[static_cast<unsigned char>(sample.word[0])];
    // Within a first byte the records, and so the samples, are in ascending order.
    if (!group.empty() && group.back().word >= sample.word) return false;
    group.push_back(std::move(sample));
    ++count;
  }
  if (count != declared) return false;
  // Put in place only after all checks, so a damaged file never leaves half its samples behind.
  by_first_byte_ = std::move(groups);
  count_ = count;
  return true;
}

const RecordSample* WordDirectory::nearest(std::string_view word) const {
  if (word.empty() || count_ == 0) return nullptr;
  const std::vector<RecordSample>& group = by_first_byte_[static_cast<unsigned char>(word[0])];
  // The first sample after the word; the one before it is the answer. With "cap" and "cot", "cat"
  // gives "cap", "cot" gives itself, and "cab" gives nullptr, as no sample of its first byte comes
  // before it.
  auto after = std::upper_bound(group.begin(), group.end(), word,
                                [](std::string_view w, const RecordSample& s) { return w < std::string_view(s.word); });
  if (after == group.begin()) return nullptr;
  return &*(after - 1);
}

}  // namespace kwest
