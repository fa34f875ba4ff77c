/*
 * Packs file entries into byte blocks and decodes them again, by position or in sequence. Adding
 * encodes an entry against the path before it, so decoding must run forward from an entry that
 * stores its whole path, reusing one FileEntry whose path carries over. Random reads find that
 * start through the restart table, while the iterator simply keeps its place. Properties lie
 * outside the blocks and are joined to an entry by position.
 */
#include "index/file_list.h"

#include <algorithm>
#include <stdexcept>

namespace kwest {

namespace {

// Lowest group first, so 300 becomes 0xAC 0x02.
void put_number(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// The list reads only bytes it wrote itself: a number that runs past its
// block is a fault of the program, not of any input.
uint64_t get_number(const std::string& block, size_t& at) {
  uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (at >= block.size()) break;
    const auto c = static_cast<unsigned char>(block[at++]);
    value |= static_cast<uint64_t>(c & 0x7F) << shift;
    if ((c & 0x80) == 0) return value;
  }
  throw std::logic_error("a damaged file list entry");
}

// The view points into the block, so it must be used before the block changes. Comparing with the
// bytes left, rather than adding to `at`, can't overflow on a huge length.
std::string_view get_bytes(const std::string& block, size_t& at) {
  const uint64_t n = get_number(block, at);
  if (n > block.size() - at) throw std::logic_error("a damaged file list entry");
  const std::string_view bytes(block.data() + at, static_cast<size_t>(n));
  at += static_cast<size_t>(n);
  return bytes;
}

// The sign moves to the lowest bit, so small negative sizes stay short too: 0, -1, 1, -2 become 0,
// 1, 2, 3.
uint64_t zigzag(int64_t n) { return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63); }
int64_t unzigzag(uint64_t n) { return static_cast<int64_t>(n >> 1) ^ -static_cast<int64_t>(n & 1); }

}  // namespace

void FileList::add(std::string_view path, std::string_view title, int64_t size, PropertyList properties) {
  size_t shared = 0;
  // After "docs/a.txt", "docs/b.txt" is stored as 5 shared bytes and the rest "b.txt".
  if (count_ % kRestartEvery != 0) {
    const size_t most = std::min(path.size(), last_path_.size());
    while (shared < most && path[shared] == last_path_[shared]) ++shared;
  }
  scratch_.clear();
  put_number(scratch_, shared);
  put_number(scratch_, path.size() - shared);
  scratch_.append(path.substr(shared));
  put_number(scratch_, title.size());
  scratch_.append(title);
  put_number(scratch_, zigzag(size));

  // An oversized block can exceed kBlockSize; the min makes its room 0 instead of letting the
  // subtraction wrap around.
  if (blocks_.empty() || kBlockSize - std::min(kBlockSize, blocks_.back().size()) < scratch_.size()) {
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(kBlockSize, scratch_.size()));
  }
  std::string& block = blocks_.back();
  // Noted once the block is chosen and before the bytes go in, so the pair points at this entry's
  // first byte.
  if (count_ % kRestartEvery == 0)
    restarts_.emplace_back(static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(block.size()));
  block += scratch_;
  last_path_.assign(path);
  // Positions only grow, which keeps properties_ sorted for the binary search in properties_at.
  if (!properties.empty()) properties_.emplace_back(count_, std::move(properties));
  ++count_;
}

size_t FileList::decode(size_t block, size_t offset, FileEntry& entry) const {
  const std::string& bytes = blocks_[block];
  const uint64_t shared = get_number(bytes, offset);
  // A longer count would make resize pad the path with zero bytes.
  if (shared > entry.path.size()) throw std::logic_error("a damaged file list entry");
  entry.path.resize(static_cast<size_t>(shared));
  entry.path.append(get_bytes(bytes, offset));
  entry.title.assign(get_bytes(bytes, offset));
  entry.size = unzigzag(get_number(bytes, offset));
  return offset;
}

const PropertyList* FileList::properties_at(size_t position) const {
  const auto found = std::lower_bound(properties_.begin(), properties_.end(), position,
                                      [](const auto& item, size_t p) { return item.first < p; });
  return found != properties_.end() && found->first == position ? &found->second : nullptr;
}

bool FileList::read(size_t position, FileEntry& entry) const {
  if (position >= count_) return false;
  // Position 70 starts at entry 64, from restarts_[2], and decodes 64 to 70 in turn.
  const size_t first = position / kRestartEvery * kRestartEvery;
  size_t block = restarts_[first / kRestartEvery].first, offset = restarts_[first / kRestartEvery].second;
  for (size_t k = first;; ++k) {
    // Tested before each decode, not after, so that the last entry of the list never leads to a
    // block that does not exist.
    if (offset == blocks_[block].size()) {
      ++block;
      offset = 0;
    }
    offset = decode(block, offset, entry);
    if (k == position) break;
  }
  const PropertyList* properties = properties_at(position);
  if (properties)
    entry.properties = *properties;
  else
    entry.properties.clear();
  return true;
}

FileEntry FileList::at(size_t position) const {
  FileEntry entry;
  if (!read(position, entry)) throw std::out_of_range("no such file list entry");
  return entry;
}

// The block and offset start at 0, so only position 0 can be loaded here; the end position holds
// no entry.
FileList::const_iterator::const_iterator(const FileList& list, size_t position) : list_(&list), position_(position) {
  if (position_ < list_->count_) load();
}

FileList::const_iterator& FileList::const_iterator::operator++() {
  if (++position_ < list_->count_) load();
  return *this;
}

void FileList::const_iterator::load() {
  if (offset_ == list_->blocks_[block_].size()) {
    ++block_;
    offset_ = 0;
  }
  offset_ = list_->decode(block_, offset_, entry_);
  const auto& properties = list_->properties_;
  // Positions and properties_ both ascend, so one cursor moving along replaces a search for each
  // entry.
  if (property_ < properties.size() && properties[property_].first == position_)
    entry_.properties = properties[property_++].second;
  else
    entry_.properties.clear();
}

}  // namespace kwest
