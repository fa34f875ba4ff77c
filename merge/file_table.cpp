#include "merge/file_table.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <random>

#include "core/run_end.h"
#include "index/reader.h"
#include "index/store.h"

namespace kwest {
namespace {

// The hash index is grown when it is this full, in quarters: a search for a
// path then probes a slot or two on average.
constexpr size_t kFullQuarters = 3;

// Merged file numbers are positive 32-bit values that skip the multiples of
// 128, so a merged list holds at most the list position of the largest one
// (as file_number_position gives it); slots, which hold a merged index + 1 in
// 32 bits, hold them all.
constexpr int64_t kLargestFileNumber = std::numeric_limits<int32_t>::max();
constexpr size_t kMostKeptFiles = static_cast<size_t>(kLargestFileNumber - kLargestFileNumber / 128);

uint64_t rotate(uint64_t v, int bits) { return (v << bits) | (v >> (64 - bits)); }

// SipHash-1-3 of the text under a 128-bit key: a keyed hash that nobody can
// make collide without knowing the key.
uint64_t keyed_hash(uint64_t key0, uint64_t key1, std::string_view text) {
  uint64_t v0 = key0 ^ 0x736f6d6570736575ull, v1 = key1 ^ 0x646f72616e646f6dull;
  uint64_t v2 = key0 ^ 0x6c7967656e657261ull, v3 = key1 ^ 0x7465646279746573ull;
  auto round = [&] {
    v0 += v1;
    v1 = rotate(v1, 13) ^ v0;
    v0 = rotate(v0, 32);
    v2 += v3;
    v3 = rotate(v3, 16) ^ v2;
    v0 += v3;
    v3 = rotate(v3, 21) ^ v0;
    v2 += v1;
    v1 = rotate(v1, 17) ^ v2;
    v2 = rotate(v2, 32);
  };
  auto take = [&](uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  };
  const char* p = text.data();
  size_t left = text.size();
  for (; left >= 8; p += 8, left -= 8) {
    uint64_t m;
    std::memcpy(&m, p, 8);
    take(m);
  }
  uint64_t last = static_cast<uint64_t>(text.size()) << 56;
  for (size_t i = 0; i < left; ++i) last |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  take(last);
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// A key drawn afresh: from the system's source of randomness, or where it
// cannot be had, from the clock, which still differs from one merge to the next.
uint64_t fresh_key() {
  try {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  } catch (const std::exception&) {
    return static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()) *
           0x9e3779b97f4a7c15ull;
  }
}

MergeFileTable::PathHash keyed_path_hash() {
  const uint64_t key0 = fresh_key();
  const uint64_t key1 = rotate(fresh_key(), 29) ^ 0x5bd1e9955bd1e995ull;
  return [key0, key1](std::string_view path) { return keyed_hash(key0, key1, path); };
}

}  // namespace

std::string_view merge_path_key(std::string_view line) {
  // The line is read from the right: a double quote that a file name holds
  // does not end its path, or all the files of a directory whose names hold
  // one would be taken for one file.
  return split_file_line(line).path;
}

MergeFileTable::MergeFileTable() : MergeFileTable(keyed_path_hash()) {}

MergeFileTable::MergeFileTable(PathHash hash) : hash_(std::move(hash)) {}

void MergeFileTable::reserve(int64_t files) {
  if (files <= 0) return;
  const size_t count = static_cast<size_t>(std::min<int64_t>(files, kMostKeptFiles));
  position_of_old_.reserve(count + 1);
  kept_offsets_.reserve(count);
  kept_hashes_.reserve(count);
  grow_slots(count);
}

void MergeFileTable::grow_slots(size_t least) {
  size_t size = std::max<size_t>(slots_.size(), 16);
  while (size / 4 * kFullQuarters < least) size *= 2;
  if (size == slots_.size()) return;
  std::vector<uint32_t>().swap(slots_);
  slots_.assign(size, 0);
  for (size_t index = 0; index < kept_hashes_.size(); ++index) {
    size_t slot = first_slot(kept_hashes_[index]);
    while (slots_[slot] != 0) slot = (slot + 1) & (size - 1);
    slots_[slot] = static_cast<uint32_t>(index + 1);
  }
}

bool MergeFileTable::register_file(size_t input, int64_t old_number, std::string_view line, int64_t entry_offset,
                                   MergeLineSource& lines) {
  while (first_kept_.size() <= input) first_kept_.push_back(kept_offsets_.size());
  if (old_number <= 0) return false;
  if (position_of_old_.size() <= static_cast<size_t>(old_number))
    position_of_old_.resize(static_cast<size_t>(old_number) + 1, 0);

  const std::string_view path = merge_path_key(line);
  const uint64_t hash = hash_(path);
  if (slots_.empty()) grow_slots(1);
  size_t slot = first_slot(hash);
  std::string& earlier = reread_;
  for (; slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
    const size_t index = slots_[slot] - 1;
    if (kept_hashes_[index] != hash) continue;
    // The hashes match: the paths themselves decide.
    const size_t earlier_input =
        static_cast<size_t>(std::upper_bound(first_kept_.begin(), first_kept_.end(), index) - first_kept_.begin() - 1);
    if (!lines.read_line_at(earlier_input, kept_offsets_[index], earlier)) lines.changed(earlier_input);
    const std::string_view earlier_path = merge_path_key(earlier);
    if (earlier_path == path) {
      position_of_old_[static_cast<size_t>(old_number)] = static_cast<uint32_t>(index + 1);
      return false;
    }
    if (hash_(earlier_path) != hash) lines.changed(earlier_input);
  }
  if (kept_offsets_.size() >= kMostKeptFiles) fatal_error("The merged index would list more files than it can number.");
  kept_offsets_.push_back(entry_offset);
  kept_hashes_.push_back(hash);
  slots_[slot] = static_cast<uint32_t>(kept_offsets_.size());
  position_of_old_[static_cast<size_t>(old_number)] = static_cast<uint32_t>(kept_offsets_.size());
  if (kept_offsets_.size() > slots_.size() / 4 * kFullQuarters) grow_slots(kept_offsets_.size());
  return true;
}

void MergeFileTable::end_registering() { std::vector<uint32_t>().swap(slots_); }

size_t MergeFileTable::first_kept(size_t input) const {
  return input < first_kept_.size() ? first_kept_[input] : kept_offsets_.size();
}

bool MergeFileTable::bears_kept_path(size_t index, std::string_view line) const {
  return index < kept_hashes_.size() && hash_(merge_path_key(line)) == kept_hashes_[index];
}

int64_t MergeFileTable::new_position(int64_t old_number) const {
  if (old_number > 0 && static_cast<size_t>(old_number) < position_of_old_.size()) {
    int64_t position = position_of_old_[static_cast<size_t>(old_number)];
    if (position != 0) return position;
  }
  return old_number;
}

int32_t MergeFileTable::renumber(int32_t file_number, int64_t base) const {
  return file_number_at(new_position(base + file_number_position(file_number)));
}

}  // namespace kwest
