// string_hash is the engine's one string hash: h = h * 31 + byte, the byte
// taken as a signed value, in 32-bit wrapping arithmetic, then h modulo the
// table size. Observable orders (the stop-word section, the hit order of
// "or") follow from it, so it must stay exactly this.
#pragma once

#include <cstdint>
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

}  // namespace kwest
