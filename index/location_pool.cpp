/*
 * Hands out blocks by size class, first from the class's free list, then from the current chunk,
 * and from the heap for the largest requests.
 */
#include "index/location_pool.h"

#include <cstring>

namespace kwest {

// Five locations take class 3, a block of 8; 4097 go to the heap.
WordLocation* LocationPool::allocate(size_t n) {
  const size_t c = class_of(n);
  if (c >= kClasses) return static_cast<WordLocation*>(::operator new(n * sizeof(WordLocation)));
  if (void* block = free_[c]) {
    // A free block's first bytes hold the link to the next one.
    std::memcpy(&free_[c], block, sizeof(void*));
    return static_cast<WordLocation*>(block);
  }
  const size_t bytes = class_bytes(c);
  if (static_cast<size_t>(end_ - next_) < bytes) {
    // After a reset, chunks already owned are cut again before a new one is made.
    if (chunks_cut_ == chunks_.size()) chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkBytes));
    next_ = chunks_[chunks_cut_++].get();
    end_ = next_ + kChunkBytes;
  }
  void* block = next_;
  next_ += bytes;
  return static_cast<WordLocation*>(block);
}

void LocationPool::reset() {
  free_.fill(nullptr);
  chunks_cut_ = 0;
  next_ = end_ = nullptr;
}

// `n` must give the class the block was allocated with, since the block itself does not record it.
void LocationPool::deallocate(WordLocation* block, size_t n) {
  const size_t c = class_of(n);
  if (c >= kClasses) {
    ::operator delete(block);
    return;
  }
  // Every block holds at least one location, room for the link.
  static_assert(sizeof(WordLocation) >= sizeof(void*));
  std::memcpy(static_cast<void*>(block), &free_[c], sizeof(void*));
  free_[c] = block;
}

}  // namespace kwest
