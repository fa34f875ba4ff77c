#include "index/sorted_words.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "core/parallel.h"
#include "index/ranking.h"

namespace kwest {

namespace {

// Joined words whose records are built in one batch: enough for the record
// threads to share, and few enough locations to keep the batch small.
constexpr size_t kBatchWords = size_t{1} << 14;
constexpr size_t kBatchLocations = size_t{1} << 18;
// Ranges of words built side by side, at most: each holds a batch and a
// buffer per spill file, and a few already keep the join from setting the pace.
constexpr size_t kMostRanges = 4;
// A batch entry that held more locations than this gives their room back.
constexpr size_t kMostKeptLocations = size_t{1} << 10;

}  // namespace

SortedWords::SortedWords(IndexStore& store, WordSpill* spill, const WordOrder& order, const WordRecordContext& context)
    : store_(store), spill_(spill), order_(order), context_(context) {
  if (in_memory())
    sorted_ = sort_nodes(store.nodes(), order);
  else
    spill->finish(store);
}

template <class Take>
void SortedWords::join_in_batches(bool with_records, Take take, RecordSpool* spool, OffsetsTable& offsets,
                                  const WordRecordContext& context, const std::string* from, const std::string* to) {
  SpillJoiner joiner(spill_->files(), order_, with_records, from, to);
  // Ranges side by side share the memory of one batch.
  const size_t share = context.one_thread ? kMostRanges : 1;
  std::vector<JoinedWord> batch(with_records ? kBatchWords / share : 1);
  std::vector<const WordNode*> nodes;
  for (bool more = true; more;) {
    nodes.clear();
    size_t locations = 0;
    while (nodes.size() < batch.size() && locations < kBatchLocations / share) {
      JoinedWord& word = batch[nodes.size()];
      if (!joiner.next(word)) {
        more = false;
        break;
      }
      if (!take(word)) continue;
      locations += word.node.locations.size();
      nodes.push_back(&word.node);
    }
    if (!with_records) continue;
    if (spool)
      write_word_records(*spool, store_, nodes, context, offsets);
    else
      write_word_records(*file_, store_, nodes, context, offsets);
    // The entries keep room for the next batch, but never for more locations
    // than a batch holds: each entry would otherwise keep the room of the
    // largest word it ever held, and the batch grow far past its share.
    size_t kept = 0;
    for (JoinedWord& word : batch) {
      const size_t room = word.node.locations.capacity();
      if (room > kMostKeptLocations || kept + room > kBatchLocations / share)
        LocationList().swap(word.node.locations);
      else
        kept += room;
    }
  }
}

std::vector<std::string> SortedWords::range_bounds(size_t count) const {
  // Each mark stands for the bytes up to the next mark of its file: ranges
  // of like bytes take like time, where ranges of like word counts do not
  // (a range that holds the most common words holds most of the locations).
  struct Weighted {
    std::string_view word;
    int64_t bytes;
  };
  std::vector<Weighted> marks;
  int64_t total = 0;
  for (const SpillFile& file : spill_->files()) {
    int64_t end = file.end;
    if (end < 0) {
      struct stat st;
      end = ::stat(file.path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    }
    for (size_t k = 0; k < file.marks.size(); ++k) {
      const int64_t next = k + 1 < file.marks.size() ? file.marks[k + 1].second : end;
      const int64_t bytes = std::max<int64_t>(1, next - file.marks[k].second);
      marks.push_back(Weighted{file.marks[k].first, bytes});
      total += bytes;
    }
  }
  std::sort(marks.begin(), marks.end(),
            [this](const Weighted& a, const Weighted& b) { return order_.less(a.word, b.word); });
  std::vector<std::string> bounds;
  int64_t before = 0;
  size_t next_bound = 1;
  for (const Weighted& mark : marks) {
    // A range ends at the first mark whose bytes before it reach its share.
    while (next_bound < count && before >= total / static_cast<int64_t>(count) * static_cast<int64_t>(next_bound)) {
      if (!mark.word.empty() && (bounds.empty() || order_.less(bounds.back(), mark.word)))
        bounds.emplace_back(mark.word);
      ++next_bound;
    }
    before += mark.bytes;
  }
  return bounds;
}

int SortedWords::remove_common_words(int64_t files, int percent, int min_count, StopWordTable& stop_words,
                                     RemovedWordList& removed) {
  if (in_memory()) return kwest::remove_common_words(sorted_, files, percent, min_count, stop_words, removed);
  auto common = [&](const JoinedWord& word) {
    return files > 0 && is_common_word(word.location_count, files, percent, min_count);
  };
  int count = 0;
  if (context_.diagnostics) {
    // The records print lines of their own, after the removal's: they are
    // built on a second pass.
    long long unique = 0;
    OffsetsTable unused{};
    join_in_batches(
        false,
        [&](const JoinedWord& word) {
          ++unique;
          if (!common(word)) return true;
          removed.record(word.node.word, stop_words);
          stop_words.add(word.node.word);
          ++count;
          return false;
        },
        nullptr, unused, context_);
    unique_words_ = unique;
    return count;
  }
  // The removal decides each word by its own count of locations, so one
  // pass decides and builds the records together, in ranges of words side
  // by side. The stop words change only once every range is done, in word
  // order, as one pass in order would have changed them.
  // Each range reads every spill file and writes a spool of its own: no
  // more ranges than the open files allow.
  const size_t files_per_range = spill_->files().size() + 1;
  const size_t ranges = std::clamp<size_t>(open_file_room(kMostRanges * files_per_range) / files_per_range, 1,
                                           std::min<size_t>(useful_threads(), kMostRanges));
  const std::vector<std::string> bounds = range_bounds(ranges);
  parts_.clear();
  parts_.resize(bounds.size() + 1);
  for (Part& part : parts_) part.spool = std::make_unique<RecordSpool>(spill_->new_temporary_file());
  WordRecordContext in_range = context_;
  in_range.one_thread = parts_.size() > 1;
  run_side_by_side(parts_.size(), [&](size_t i) {
    Part& part = parts_[i];
    WordRecordContext own = in_range;
    own.samples = context_.samples ? &part.samples : nullptr;
    join_in_batches(
        true,
        [&](const JoinedWord& word) {
          ++part.unique;
          if (!common(word)) return true;
          part.removed.push_back(word.node.word);
          return false;
        },
        part.spool.get(), part.offsets, own, i == 0 ? nullptr : &bounds[i - 1],
        i == bounds.size() ? nullptr : &bounds[i]);
  });
  unique_words_ = 0;
  for (const Part& part : parts_) {
    unique_words_ += part.unique;
    for (const std::string& word : part.removed) {
      removed.record(word, stop_words);
      stop_words.add(word);
      ++count;
    }
  }
  return count;
}

long long SortedWords::unique_words() {
  if (in_memory()) return static_cast<long long>(store_.unique_word_count());
  if (unique_words_ < 0) {
    OffsetsTable unused{};
    unique_words_ = 0;
    join_in_batches(
        false,
        [this](const JoinedWord&) {
          ++unique_words_;
          return false;
        },
        nullptr, unused, context_);
  }
  return unique_words_;
}

void SortedWords::write_records(AtomicFile& file, OffsetsTable& offsets) {
  if (in_memory()) {
    write_word_records(file, store_, sorted_, context_, offsets);
    return;
  }
  if (!parts_.empty()) {
    for (const Part& part : parts_) {
      const int64_t base = file.offset();
      part.spool->copy_into(file);
      if (context_.samples)
        for (const RecordSample& sample : part.samples)
          context_.samples->push_back(RecordSample{sample.word, base + sample.offset - RecordSpool::kOrigin});
      for (int slot = 0; slot < kFirstCharSlots; ++slot)
        if (part.offsets[slot] != 0 && offsets[slot] == 0)
          offsets[slot] = base + part.offsets[slot] - RecordSpool::kOrigin;
    }
    return;
  }
  file_ = &file;
  join_in_batches(
      true, [](const JoinedWord&) { return true; }, nullptr, offsets, context_);
}

}  // namespace kwest
