#include "index/sorted_words.h"

namespace kwest {

namespace {

// Joined words whose records are built in one batch: enough for the record
// threads to share, and few enough locations to keep the batch small.
constexpr size_t kBatchWords = size_t{1} << 14;
constexpr size_t kBatchLocations = size_t{1} << 18;
// A batch entry that held more locations than this gives their room back.
constexpr size_t kMostKeptLocations = size_t{1} << 10;

}  // namespace

SortedWords::SortedWords(IndexStore& store, const WordOrder& order, const WordRecordContext& context)
    : store_(store), order_(order), context_(context) {
  if (store.runs().empty())
    sorted_ = store.sorted_nodes(order);
  else
    store.write_words_to_run();
}

template <class Take>
void SortedWords::join_in_batches(bool with_records, Take take, RecordSpool* spool, OffsetsTable& offsets) {
  RunJoiner runs(store_.runs(), order_, with_records);
  std::vector<JoinedWord> batch(with_records ? kBatchWords : 1);
  std::vector<const WordNode*> nodes;
  for (bool more = true; more;) {
    nodes.clear();
    size_t locations = 0;
    while (nodes.size() < batch.size() && locations < kBatchLocations) {
      JoinedWord& word = batch[nodes.size()];
      if (!runs.next(word)) {
        more = false;
        break;
      }
      if (!take(word)) continue;
      locations += word.node.locations.size();
      nodes.push_back(&word.node);
    }
    if (!with_records) continue;
    if (spool)
      write_word_records(*spool, store_, nodes, context_, offsets);
    else
      write_word_records(*file_, store_, nodes, context_, offsets);
    for (JoinedWord& word : batch)
      if (word.node.locations.capacity() > kMostKeptLocations) std::vector<WordLocation>().swap(word.node.locations);
  }
}

int SortedWords::remove_common_words(int64_t files, int percent, int min_count, StopWordTable& stop_words,
                                     RemovedWordList& removed) {
  if (store_.runs().empty()) return kwest::remove_common_words(sorted_, files, percent, min_count, stop_words, removed);
  // The removal decides each word by its own count of locations, so one
  // pass can decide and build the records together.
  const bool with_records = context_.diagnostics == nullptr;
  if (with_records) spool_ = std::make_unique<RecordSpool>(store_.new_temporary_file());
  int count = 0;
  long long unique = 0;
  join_in_batches(
      with_records,
      [&](const JoinedWord& word) {
        ++unique;
        if (files > 0 && is_common_word(word.location_count, files, percent, min_count)) {
          removed.record(word.node.word, stop_words);
          stop_words.add(word.node.word);
          ++count;
          return false;
        }
        return true;
      },
      spool_.get(), spool_offsets_);
  unique_words_ = unique;
  return count;
}

long long SortedWords::unique_words() {
  if (store_.runs().empty()) return static_cast<long long>(store_.unique_word_count());
  if (unique_words_ < 0) {
    OffsetsTable unused{};
    unique_words_ = 0;
    join_in_batches(
        false,
        [this](const JoinedWord&) {
          ++unique_words_;
          return false;
        },
        nullptr, unused);
  }
  return unique_words_;
}

void SortedWords::write_records(AtomicFile& file, OffsetsTable& offsets) {
  if (store_.runs().empty()) {
    write_word_records(file, store_, sorted_, context_, offsets);
    return;
  }
  if (spool_) {
    const int64_t base = file.offset();
    spool_->copy_into(file);
    for (int slot = 0; slot < kFirstCharSlots; ++slot)
      if (spool_offsets_[slot] != 0 && offsets[slot] == 0)
        offsets[slot] = base + spool_offsets_[slot] - RecordSpool::kOrigin;
    return;
  }
  file_ = &file;
  join_in_batches(
      true, [](const JoinedWord&) { return true; }, nullptr, offsets);
}

}  // namespace kwest
