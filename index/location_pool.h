// Room for the locations of an index store's words. A word's locations grow
// one at a time, by doubling as a vector's do, and most words keep only a
// few: cut from large chunks by size class, and handed back to their class
// when a word outgrows them, they cost no call to the heap, no heap header,
// and no round-up to its granules; a store's room all goes at once, with its
// pool.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "index/word_location.h"

namespace kwest {

class LocationPool {
 public:
  LocationPool() = default;
  LocationPool(const LocationPool&) = delete;
  LocationPool& operator=(const LocationPool&) = delete;

  WordLocation* allocate(size_t n);
  void deallocate(WordLocation* block, size_t n);
  // Forgets every block but keeps the chunks, to cut them again: a pool
  // used again after a spill file is written asks for no new memory.
  // REQUIRES: no block is in use.
  void reset();

 private:
  // Blocks hold 1, 2, 4, ... locations; larger ones come from the heap.
  static constexpr size_t kClasses = 13;
  static constexpr size_t kChunkBytes = size_t{1} << 20;

  // The class of a block of n locations: the smallest power of two that holds them.
  static size_t class_of(size_t n) { return n <= 1 ? 0 : static_cast<size_t>(64 - __builtin_clzll(n - 1)); }
  static size_t class_bytes(size_t c) { return (size_t{1} << c) * sizeof(WordLocation); }

  // Free blocks of each class, linked through their first bytes.
  std::array<void*, kClasses> free_{};
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t chunks_cut_ = 0;  // chunks blocks are cut from; those after them are unused
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// A vector's allocator that takes its room from a pool, or from the heap
// when it has none (locations read back from spill files, tests). A moved
// vector keeps its pool; a copy takes its room from the heap, so that it
// may outlive the pool.
template <class T>
struct PoolAllocator {
  static_assert(std::is_same_v<T, WordLocation>);
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_swap = std::true_type;

  PoolAllocator() = default;
  explicit PoolAllocator(LocationPool* p) : pool(p) {}

  T* allocate(size_t n) {
    if (pool) return pool->allocate(n);
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* block, size_t n) {
    if (pool)
      pool->deallocate(block, n);
    else
      ::operator delete(block);
  }
  PoolAllocator select_on_container_copy_construction() const { return PoolAllocator(); }
  bool operator==(const PoolAllocator& other) const { return pool == other.pool; }

  LocationPool* pool = nullptr;
};

using LocationList = std::vector<WordLocation, PoolAllocator<WordLocation>>;

}  // namespace kwest
