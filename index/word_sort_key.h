// A short key for sorting and merging words in word order without touching
// their bytes in most comparisons.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/word_order.h"

namespace kwest {

// A key whose order agrees with WordOrder::less wherever two keys differ: the
// first byte's group (its position, then the byte itself) and the next seven
// bytes, a missing byte counting as 0. Words are compared in full only when
// their keys are equal, so most comparisons of a sort or a join touch no word.
// Equal keys mean equal first bytes, so words with equal keys compare byte by byte.
struct WordSortKey {
  uint64_t group;
  uint64_t bytes;
  bool operator==(const WordSortKey&) const = default;
  bool operator<(const WordSortKey& other) const {
    return group != other.group ? group < other.group : bytes < other.bytes;
  }
};

inline WordSortKey word_sort_key(const WordOrder& order, std::string_view word) {
  const unsigned char first = word.empty() ? 0 : static_cast<unsigned char>(word[0]);
  WordSortKey key{(static_cast<uint64_t>(order.position(first)) << 8) | first, 0};
  for (size_t i = 1; i <= 7; ++i)
    key.bytes = (key.bytes << 8) | (i < word.size() ? static_cast<unsigned char>(word[i]) : 0);
  return key;
}

}  // namespace kwest
