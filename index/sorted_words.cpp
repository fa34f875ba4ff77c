#include "index/sorted_words.h"

#include "index/word_runs.h"

namespace kwest {

namespace {

// Joined words whose records are built in one batch: enough for the record
// threads to share, and few enough locations to keep the batch small.
constexpr size_t kBatchWords = size_t{1} << 14;
constexpr size_t kBatchLocations = size_t{1} << 18;
// A batch entry that held more locations than this gives their room back.
constexpr size_t kMostKeptLocations = size_t{1} << 10;

}  // namespace

SortedWords::SortedWords(IndexStore& store, const WordOrder& order) : store_(store), order_(order) {
  if (store.runs().empty())
    sorted_ = store.sorted_nodes(order);
  else
    store.write_words_to_run();
}

int SortedWords::remove_common_words(int64_t files, int percent, int min_count, StopWordTable& stop_words,
                                     RemovedWordList& removed) {
  if (store_.runs().empty()) return kwest::remove_common_words(sorted_, files, percent, min_count, stop_words, removed);
  // One pass over the words and their location counts, without the
  // locations, decides the same words as the pass over the nodes.
  RunJoiner runs(store_.runs(), order_, false);
  JoinedWord word;
  int count = 0;
  long long unique = 0;
  while (runs.next(word)) {
    ++unique;
    if (files > 0 && is_common_word(word.location_count, files, percent, min_count)) {
      removed.record(word.node.word, stop_words);
      stop_words.add(word.node.word);
      ++count;
    }
  }
  unique_words_ = unique;
  return count;
}

long long SortedWords::unique_words() {
  if (store_.runs().empty()) return static_cast<long long>(store_.unique_word_count());
  if (unique_words_ < 0) {
    RunJoiner runs(store_.runs(), order_, false);
    JoinedWord word;
    unique_words_ = 0;
    while (runs.next(word)) ++unique_words_;
  }
  return unique_words_;
}

void SortedWords::write_records(AtomicFile& file, const WordRecordContext& context, OffsetsTable& offsets) {
  if (store_.runs().empty()) {
    write_word_records(file, store_, sorted_, context, offsets);
    return;
  }
  RunJoiner runs(store_.runs(), order_, true);
  std::vector<JoinedWord> batch(kBatchWords);
  std::vector<const WordNode*> nodes;
  for (bool more = true; more;) {
    nodes.clear();
    size_t locations = 0;
    while (nodes.size() < kBatchWords && locations < kBatchLocations) {
      JoinedWord& word = batch[nodes.size()];
      if (!runs.next(word)) {
        more = false;
        break;
      }
      locations += word.node.locations.size();
      nodes.push_back(&word.node);
    }
    write_word_records(file, store_, nodes, context, offsets);
    for (JoinedWord& word : batch)
      if (word.node.locations.capacity() > kMostKeptLocations) std::vector<WordLocation>().swap(word.node.locations);
  }
}

}  // namespace kwest
