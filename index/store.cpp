#include "index/store.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "config/stop_words.h"
#include "index/word_runs.h"

namespace kwest {

namespace {

// Runs read side by side at most, each with its own buffer; more are joined
// into one first.
constexpr size_t kMostRuns = 32;
// A word's bytes on the heap: none while they fit in the string itself.
size_t heap_bytes(const std::string& word) { return word.capacity() > 15 ? word.capacity() + 1 : 0; }

}  // namespace

IndexStore::IndexStore() = default;

IndexStore::~IndexStore() {
  if (run_aside_.joinable()) run_aside_.join();
}

uint32_t IndexStore::find_node(std::string_view word, uint64_t hash) const {
  if (word_slots_.empty()) return kNoNode;
  const size_t mask = word_slots_.size() - 1;
  const uint32_t check = static_cast<uint32_t>(hash >> 32);
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const WordSlot& slot = word_slots_[i];
    if (slot.node == kNoNode) return kNoNode;
    if (slot.check == check && nodes_[slot.node].word == word) return slot.node;
  }
}

void IndexStore::prefetch_slot(uint64_t hash) const {
  if (!word_slots_.empty()) __builtin_prefetch(&word_slots_[static_cast<size_t>(hash) & (word_slots_.size() - 1)]);
}

void IndexStore::prefetch_node(uint64_t hash) const {
  if (word_slots_.empty()) return;
  const WordSlot& slot = word_slots_[static_cast<size_t>(hash) & (word_slots_.size() - 1)];
  if (slot.node == kNoNode || slot.check != static_cast<uint32_t>(hash >> 32)) return;
  const WordNode& node = nodes_[slot.node];
  __builtin_prefetch(&node);
  __builtin_prefetch(reinterpret_cast<const char*>(&node) + sizeof(WordNode) - 1);
}

void IndexStore::insert_node(uint32_t node, uint64_t hash) {
  const size_t mask = word_slots_.size() - 1;
  size_t i = static_cast<size_t>(hash) & mask;
  while (word_slots_[i].node != kNoNode) i = (i + 1) & mask;
  word_slots_[i] = WordSlot{static_cast<uint32_t>(hash >> 32), node};
}

void IndexStore::grow_word_slots() {
  std::vector<WordSlot> old;
  old.swap(word_slots_);
  word_slots_.assign(old.empty() ? 1024 : old.size() * 2, WordSlot{});
  word_memory_ += (word_slots_.size() - old.size()) * sizeof(WordSlot);
  for (const WordSlot& slot : old)
    if (slot.node != kNoNode) insert_node(slot.node, word_hash(nodes_[slot.node].word));
}

void IndexStore::add_word_location(std::string_view word, int32_t file_number, int32_t emphasis, int32_t structure,
                                   int32_t meta_id) {
  add_word_occurrences(word, word_hash(word), file_number, meta_id,
                       WordOccurrences{1, emphasis, emphasis != 0 ? 1 : 0, structure});
}

void IndexStore::add_word_occurrences(std::string_view word, uint64_t hash, int32_t file_number, int32_t meta_id,
                                      const WordOccurrences& occurrences) {
  if (file_number < highest_file_number_)
    files_in_order_ = false;
  else
    highest_file_number_ = file_number;

  // A new location takes the emphasis of the first occurrence, and one more
  // for each later occurrence that is emphasized.
  const int32_t later_emphasized = occurrences.emphasized - (occurrences.first_emphasis != 0 ? 1 : 0);
  const WordLocation created{file_number, occurrences.count, occurrences.first_emphasis + later_emphasized,
                             occurrences.structure, meta_id};
  const uint32_t found = find_node(word, hash);
  if (found == kNoNode) {
    // The table stays at most half full, so probe sequences stay short.
    if ((nodes_.size() + 1) * 2 > word_slots_.size()) grow_word_slots();
    insert_node(static_cast<uint32_t>(nodes_.size()), hash);
    WordNode node;
    node.word = std::string(word);
    node.file_count = 1;
    node.first_emphasized = occurrences.first_emphasis != 0;
    node.locations.push_back(created);
    word_memory_ += sizeof(WordNode) + heap_bytes(node.word) + node.locations.capacity() * sizeof(WordLocation);
    nodes_.push_back(std::move(node));
    return;
  }
  WordNode& node = nodes_[found];
  // Each (file, meta) pair has at most one location, so searching from the
  // end finds the same location as searching from the start.
  for (auto loc = node.locations.rbegin(); loc != node.locations.rend(); ++loc) {
    if (files_in_order_ && loc->file_number != file_number) break;
    if (loc->file_number == file_number && loc->meta_id == meta_id) {
      loc->frequency += occurrences.count;
      loc->emphasis += occurrences.emphasized;
      loc->structure |= occurrences.structure;
      return;
    }
  }
  const size_t capacity = node.locations.capacity();
  node.locations.push_back(created);
  word_memory_ += (node.locations.capacity() - capacity) * sizeof(WordLocation);
  if (occurrences.first_emphasis == 0) ++node.file_count;
}

FileEntry& IndexStore::add_file_entry(std::string_view path, std::string_view title, int64_t size) {
  files_.push_back(FileEntry{std::string(path), std::string(title), size, {}});
  return files_.back();
}

int32_t IndexStore::next_file_number() {
  // Every word of the documents before this one is in: a good moment for a run.
  // A run written aside holds its memory while the next one fills, so each takes half.
  if (word_budget_ != 0 && files_in_order_ && word_memory_ > (write_aside_ ? word_budget_ / 2 : word_budget_)) {
    if (write_aside_)
      start_run_aside();
    else
      spill_words();
  }
  ++last_file_number_;
  if (last_file_number_ % 128 == 0) ++last_file_number_;
  return last_file_number_;
}

void IndexStore::set_file_word_count(int32_t file_number, int32_t count) {
  if (file_number > 0 && file_number % 128 != 0 && file_number <= last_file_number_) {
    const size_t position = static_cast<size_t>(file_number_position(file_number));
    if (file_word_counts_.size() < position) file_word_counts_.resize(position, 0);
    file_word_counts_[position - 1] = count;
  } else {
    other_word_counts_[file_number] = count;
  }
}

int32_t IndexStore::file_word_count(int32_t file_number) const {
  if (file_number > 0 && file_number % 128 != 0 && file_number <= last_file_number_) {
    const size_t position = static_cast<size_t>(file_number_position(file_number));
    return position <= file_word_counts_.size() ? file_word_counts_[position - 1] : 0;
  }
  auto it = other_word_counts_.find(file_number);
  return it == other_word_counts_.end() ? 0 : it->second;
}

const FileEntry* IndexStore::file_of_number(int32_t file_number) const {
  if (file_number <= 0 || file_number % 128 == 0) return nullptr;
  int64_t position = file_number_position(file_number);
  if (position > static_cast<int64_t>(files_.size())) return nullptr;
  return &files_[static_cast<size_t>(position - 1)];
}

const WordNode* IndexStore::find(std::string_view word) const {
  const uint32_t node = find_node(word, word_hash(word));
  return node == kNoNode ? nullptr : &nodes_[node];
}

void IndexStore::limit_word_memory(size_t bytes, const WordOrder& order, bool write_aside) {
  word_budget_ = bytes;
  write_aside_ = write_aside;
  run_order_ = std::make_unique<WordOrder>(order);
}

void IndexStore::write_words_to_run() {
  spill_words();
  // The smallest runs, the latest, are joined until the rest can be read side by side.
  while (runs_.size() > kMostRuns) join_last_runs(std::min(kMostRuns, runs_.size() - kMostRuns + 1));
}

void IndexStore::spill_words() {
  finish_run_aside();
  runs_.push_back(WordRun{new_temporary_file(), {}});
  runs_.back().marks = write_run(runs_.back().path, sorted_nodes(*run_order_));
  // Written here, a run may be the last: the next one gets no room ahead.
  release_words(0);
  join_full_tiers();
}

std::string IndexStore::new_temporary_file() {
  if (!run_directory_) run_directory_ = std::make_unique<RunDirectory>();
  return run_directory_->new_file();
}

void IndexStore::release_words(size_t words) {
  // The next run holds about as many words: the table keeps its size and the
  // node list room for them, so neither grows step by step again. The room
  // counts as the nodes are made.
  std::vector<WordNode>().swap(nodes_);
  if (words == 0) std::vector<WordSlot>().swap(word_slots_);
  nodes_.reserve(words);
  std::fill(word_slots_.begin(), word_slots_.end(), WordSlot{});
  word_memory_ = word_slots_.size() * sizeof(WordSlot);
}

void IndexStore::start_run_aside() {
  finish_run_aside();
  join_full_tiers();
  runs_.push_back(WordRun{new_temporary_file(), {}});
  const size_t words = nodes_.size();
  aside_nodes_.swap(nodes_);
  release_words(words);
  // The run's entry is not touched by this thread until the writer is joined.
  run_aside_ = std::thread([this, run = &runs_.back()] {
    try {
      run->marks = write_run(run->path, sort_nodes(aside_nodes_, *run_order_));
    } catch (...) {
      aside_error_ = std::current_exception();
    }
    std::vector<WordNode>().swap(aside_nodes_);
  });
}

void IndexStore::finish_run_aside() {
  if (!run_aside_.joinable()) return;
  run_aside_.join();
  if (aside_error_) std::rethrow_exception(std::exchange(aside_error_, nullptr));
}

void IndexStore::join_full_tiers() {
  while (true) {
    size_t same = 0;
    while (same < runs_.size() && runs_[runs_.size() - 1 - same].joins == runs_.back().joins) ++same;
    if (same < kMostRuns) return;
    join_last_runs(kMostRuns);
  }
}

void IndexStore::join_last_runs(size_t count) {
  // Runs next to each other hold the documents of one stretch of file
  // numbers, so joined in place they keep the order of the whole.
  const std::vector<WordRun> last(runs_.end() - static_cast<std::ptrdiff_t>(count), runs_.end());
  RunWriter joined(new_temporary_file());
  {
    RunJoiner runs(last, *run_order_, true);
    JoinedWord word;
    while (runs.next(word)) joined.add(word.node);
  }
  WordRun run{joined.path(), joined.finish(), 0};
  for (const WordRun& earlier : last) {
    run.joins = std::max(run.joins, earlier.joins + 1);
    run_directory_->remove_file(earlier.path);
  }
  runs_.resize(runs_.size() - count);
  runs_.push_back(std::move(run));
}

WordSortKey word_sort_key(const WordOrder& order, std::string_view word) {
  const unsigned char first = word.empty() ? 0 : static_cast<unsigned char>(word[0]);
  WordSortKey key{(static_cast<uint64_t>(order.position(first)) << 8) | first, 0};
  for (size_t i = 1; i <= 7; ++i)
    key.bytes = (key.bytes << 8) | (i < word.size() ? static_cast<unsigned char>(word[i]) : 0);
  return key;
}

std::vector<const WordNode*> IndexStore::sorted_nodes(const WordOrder& order) const {
  return sort_nodes(nodes_, order);
}

std::vector<const WordNode*> sort_nodes(const std::vector<WordNode>& nodes, const WordOrder& order) {
  struct Keyed {
    WordSortKey key;
    const WordNode* node;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(nodes.size());
  for (const WordNode& node : nodes) keyed.push_back(Keyed{word_sort_key(order, node.word), &node});
  // Every word has one node, so the order is total and the result the same
  // whatever the sort does with equal elements.
  std::sort(keyed.begin(), keyed.end(), [&order](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    return order.less(a.node->word, b.node->word);
  });
  std::vector<const WordNode*> sorted;
  sorted.reserve(keyed.size());
  for (const Keyed& k : keyed) sorted.push_back(k.node);
  return sorted;
}

int32_t compute_rank(int32_t frequency, int32_t file_count, int32_t file_word_count, int32_t emphasis,
                     bool ignore_total_word_count) {
  const double g = frequency < 5 ? 5.0 : static_cast<double>(frequency);
  double x = (std::log(g) + 10.0) * (1.0 / static_cast<double>(file_count));
  x = ignore_total_word_count ? x / 100.0 : x / static_cast<double>(file_word_count);
  const double scaled = x * 10000.0;
  // A missing word count (0) divides to infinity; like any value that is not
  // a positive 32-bit rank it counts as the lowest rank.
  int64_t r = (std::isfinite(scaled) && scaled >= 1.0 && scaled < 2147483648.0) ? static_cast<int64_t>(scaled) : 0;
  if (r <= 0) r = 1;
  if (emphasis != 0) r *= emphasis;
  // Ranks are stored as word-record numbers: positive and within 32 bits.
  if (r < 1) r = 1;
  if (r > INT32_MAX) r = INT32_MAX;
  if ((r & 0x7F) == 0) r += 1;
  return static_cast<int32_t>(r);
}

bool is_common_word(int64_t locations, int64_t files, int percent, int min_count) {
  const double share = static_cast<double>(locations) / static_cast<double>(files) * 100.0;
  const int64_t q = static_cast<int64_t>(share);
  return q >= percent && locations >= min_count;
}

int remove_common_words(const IndexStore& store, const WordOrder& order, int64_t files, int percent, int min_count,
                        StopWordTable& stop_words, RemovedWordList& removed) {
  if (files <= 0) return 0;
  return remove_common_words(store.sorted_nodes(order), files, percent, min_count, stop_words, removed);
}

int remove_common_words(const std::vector<const WordNode*>& sorted, int64_t files, int percent, int min_count,
                        StopWordTable& stop_words, RemovedWordList& removed) {
  if (files <= 0) return 0;
  int count = 0;
  for (const WordNode* node : sorted) {
    if (is_common_word(static_cast<int64_t>(node->locations.size()), files, percent, min_count)) {
      removed.record(node->word, stop_words);
      stop_words.add(node->word);
      ++count;
    }
  }
  return count;
}

}  // namespace kwest
