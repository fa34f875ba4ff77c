// WordOrder is the order of the words of an index: words are grouped by the
// position of their first byte in the WordCharacters set, and only words with
// the same first byte are compared byte by byte (unsigned). The in-memory word
// tree, the index writer, the readers and the merge all use it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kwest {

class WordOrder {
 public:
  WordOrder() { set_word_characters({}); }
  explicit WordOrder(std::string_view word_characters) { set_word_characters(word_characters); }

  // A byte's position is its first index in the set; a byte outside the set
  // gets the set's length; with an empty set every position is 0.
  void set_word_characters(std::string_view set) {
    position_.fill(static_cast<uint32_t>(set.size()));
    for (size_t i = set.size(); i-- > 0;) position_[static_cast<unsigned char>(set[i])] = static_cast<uint32_t>(i);
    if (set.empty()) position_.fill(0);
  }

  // Negative, 0 or positive. Two different first bytes give -1 or 1 only:
  // -1 when a's position is smaller, otherwise 1 (so two bytes both missing
  // from the set each order after the other).
  int compare(std::string_view a, std::string_view b) const {
    unsigned char fa = a.empty() ? 0 : static_cast<unsigned char>(a[0]);
    unsigned char fb = b.empty() ? 0 : static_cast<unsigned char>(b[0]);
    if (fa == fb) {
      int c = a.compare(b);  // std::char_traits<char>::compare is unsigned (memcmp)
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return position_[fa] < position_[fb] ? -1 : 1;
  }

  // A strict weak order for sorted containers: consistent with compare() for
  // every pair whose first bytes differ in position, and a total order on the
  // rest (bytes outside the set sort by byte value among themselves).
  bool less(std::string_view a, std::string_view b) const {
    unsigned char fa = a.empty() ? 0 : static_cast<unsigned char>(a[0]);
    unsigned char fb = b.empty() ? 0 : static_cast<unsigned char>(b[0]);
    if (fa != fb) {
      if (position_[fa] != position_[fb]) return position_[fa] < position_[fb];
      return fa < fb;
    }
    return a.compare(b) < 0;
  }

  // The position of a byte as compare() and less() use it.
  uint32_t position(unsigned char byte) const { return position_[byte]; }

 private:
  std::array<uint32_t, 256> position_{};
};

}  // namespace kwest
