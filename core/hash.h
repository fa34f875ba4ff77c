// string_hash is the engine's one string hash: h = h * 31 + byte, the byte
// taken as a signed value, in 32-bit wrapping arithmetic, then h modulo the
// table size. Observable orders (the stop-word section, the hit order of
// "or") follow from it, so it must stay exactly this. word_hash serves the
// in-memory word tables of indexing only and decides no order that is seen.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kwest {

constexpr uint32_t kSmallBuckets = 101;   // stop words, the search's rank accumulator
constexpr uint32_t kLargeBuckets = 1009;  // file tables, crawler and merge tables

inline uint32_t string_hash(std::string_view text, uint32_t modulus) {
  uint32_t h = 0;
  for (char c : text) h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return h % modulus;
}

// The hash of a number written in decimal ("%d"), as the integer-keyed tables use it.
inline uint32_t number_hash(long long value, uint32_t modulus) { return string_hash(std::to_string(value), modulus); }

// The hash of a word in the word tables of indexing (a document's and the
// store's): eight bytes at a time, each step mixed by a multiplication, so that short
// words cost a few instructions.
inline uint64_t word_hash(std::string_view word) {
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
  uint64_t h = kMix ^ word.size();
  const char* p = word.data();
  size_t left = word.size();
  for (; left >= 8; p += 8, left -= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    h = (h ^ v) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  if (left > 0) {
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // The value memcpy would give, from at most two loads: bytes that two
      // loads share are the same in both.
      if (left >= 4) {
        uint32_t low, high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + left - 4, 4);
        v = low | (static_cast<uint64_t>(high) << (8 * (left - 4)));
      } else {
        v = static_cast<unsigned char>(p[0]) |
            (static_cast<uint64_t>(static_cast<unsigned char>(p[left / 2])) << (8 * (left / 2))) |
            (static_cast<uint64_t>(static_cast<unsigned char>(p[left - 1])) << (8 * (left - 1)));
      }
    } else {
      std::memcpy(&v, p, left);
    }
    h = (h ^ v) * 0x94D049BB133111EBull;
    h ^= h >> 29;
  }
  h *= kMix;
  return h ^ (h >> 32);
}

}  // namespace kwest
