// WordMerge reads sorted word streams side by side and gives their words in
// one sorted sequence: the k-way merge under the join of an index run's spill
// files and under the merge of index files. A word that several streams hold
// comes as one group of those streams, in input order, so that whatever
// joins their entries joins them in the order in which they were made.
//
// A source is any stream of entries in word order with
//   bool advance();  // moves to the next entry; false when there is none
// and a comparison `int compare(const Source& a, const Source& b)` of the
// current entries of two sources (negative, 0 for the same word, positive).
// Each source is read by one merge only and must outlive it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace kwest {

template <class Source, class Compare>
class WordMerge {
 public:
  // Moves every source to its first entry; sources: in input order.
  WordMerge(std::vector<Source*> sources, Compare compare)
      : sources_(std::move(sources)), compare_(std::move(compare)) {
    heap_.reserve(sources_.size());
    for (size_t i = 0; i < sources_.size(); ++i)
      if (sources_[i]->advance()) heap_.push_back(i);
    std::make_heap(heap_.begin(), heap_.end(), later());
  }

  // The sources (by input position) whose current entries hold the least
  // word, in input order; empty once every source has ended. Their entries
  // are the caller's to read until the next call, which moves them on.
  const std::vector<size_t>& next() {
    for (size_t i : group_) {
      if (!sources_[i]->advance()) continue;
      heap_.push_back(i);
      std::push_heap(heap_.begin(), heap_.end(), later());
    }
    group_.clear();
    if (heap_.empty()) return group_;
    // Equal words come off the heap in input order.
    do {
      std::pop_heap(heap_.begin(), heap_.end(), later());
      group_.push_back(heap_.back());
      heap_.pop_back();
    } while (!heap_.empty() && compare_(*sources_[heap_.front()], *sources_[group_.front()]) == 0);
    return group_;
  }

  Source& source(size_t i) { return *sources_[i]; }

 private:
  // Heap order: true when source a comes out after source b.
  auto later() const {
    return [this](size_t a, size_t b) {
      const int c = compare_(*sources_[a], *sources_[b]);
      return c != 0 ? c > 0 : a > b;
    };
  }

  std::vector<Source*> sources_;
  Compare compare_;
  std::vector<size_t> heap_;   // the sources that hold an entry, the least word on top
  std::vector<size_t> group_;  // the sources that the last call gave
};

}  // namespace kwest
