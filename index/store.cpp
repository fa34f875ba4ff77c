/*
 * Gathers words, files and counts in memory during an index run and derives ranks and very common
 * words from them. A hash map leads from a word to its index in the node vector, which stays right
 * when the vector grows and moves its nodes. Ranking and the removal of common words belong after
 * the last occurrence has been added, since both rest on counts that grow until then.
 */
#include "index/store.h"

#include <algorithm>
#include <cmath>

#include "text/stop_words.h"

namespace kwest {

void IndexStore::add_word_location(std::string_view word, int32_t file_number, int32_t emphasis, int32_t structure,
                                   int32_t meta_id) {
  if (file_number < highest_file_number_) files_in_order_ = false;
  else highest_file_number_ = file_number;

  auto it = node_of_word_.find(word);
  if (it == node_of_word_.end()) {
    node_of_word_.emplace(std::string(word), static_cast<uint32_t>(nodes_.size()));
    WordNode node;
    node.word = std::string(word);
    node.file_count = 1;
    node.locations.push_back(WordLocation{file_number, 1, emphasis, structure, meta_id});
    nodes_.push_back(std::move(node));
    return;
  }
  WordNode& node = nodes_[it->second];
  // Each (file, meta) pair has at most one location, so searching from the
  // end finds the same location as searching from the start.
  for (auto loc = node.locations.rbegin(); loc != node.locations.rend(); ++loc) {
    // With locations (3,1), (4,1), (4,2), a lookup of file 4 and meta id 5 passes two entries,
    // stops at file 3 and appends a new location.
    if (files_in_order_ && loc->file_number != file_number) break;
    if (loc->file_number == file_number && loc->meta_id == meta_id) {
      ++loc->frequency;
      if (emphasis != 0) ++loc->emphasis;
      loc->structure |= structure;
      return;
    }
  }
  node.locations.push_back(WordLocation{file_number, 1, emphasis, structure, meta_id});
  // Counted per location: the same file under a second meta id adds one more.
  if (emphasis == 0) ++node.file_count;
}

FileEntry& IndexStore::add_file_entry(std::string_view path, std::string_view title, int64_t size) {
  files_.push_back(FileEntry{std::string(path), std::string(title), size, {}});
  return files_.back();
}

int32_t IndexStore::next_file_number() {
  ++last_file_number_;
  // After 127 the counter reaches 128 and moves on to 129.
  if (last_file_number_ % 128 == 0) ++last_file_number_;
  return last_file_number_;
}

void IndexStore::set_file_word_count(int32_t file_number, int32_t count) { file_word_counts_[file_number] = count; }

int32_t IndexStore::file_word_count(int32_t file_number) const {
  auto it = file_word_counts_.find(file_number);
  return it == file_word_counts_.end() ? 0 : it->second;
}

const FileEntry* IndexStore::file_of_number(int32_t file_number) const {
  // Number 128 would map to position 127, which belongs to file 127.
  if (file_number <= 0 || file_number % 128 == 0) return nullptr;
  int64_t position = file_number_position(file_number);
  if (position > static_cast<int64_t>(files_.size())) return nullptr;
  return &files_[static_cast<size_t>(position - 1)];
}

const WordNode* IndexStore::find(std::string_view word) const {
  auto it = node_of_word_.find(word);
  return it == node_of_word_.end() ? nullptr : &nodes_[it->second];
}

std::vector<const WordNode*> IndexStore::sorted_nodes(const WordOrder& order) const {
  std::vector<const WordNode*> sorted;
  sorted.reserve(nodes_.size());
  // The pointers lead into nodes_, so they hold only until a new word is added.
  for (const WordNode& node : nodes_) sorted.push_back(&node);
  std::sort(sorted.begin(), sorted.end(),
            [&order](const WordNode* a, const WordNode* b) { return order.less(a->word, b->word); });
  return sorted;
}

int32_t compute_rank(int32_t frequency, int32_t file_count, int32_t file_word_count, int32_t emphasis,
                     bool ignore_total_word_count) {
  // Frequencies 1 to 5 rank alike. Frequency 1 in one file of 100 words gives (ln 5 + 10) / 100 *
  // 10000, cut to 1160; emphasis 3 makes it 3480.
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
  // A multiple of 128 would end in a 0x00 byte, which closes a word record, so 1280 becomes 1281.
  // The upper limit has its low seven bits set and is not raised past 32 bits.
  if ((r & 0x7F) == 0) r += 1;
  return static_cast<int32_t>(r);
}

int remove_common_words(const IndexStore& store, const WordOrder& order, int64_t files, int percent, int min_count,
                        StopWordTable& stop_words, RemovedWordList& removed) {
  if (files <= 0) return 0;
  int count = 0;
  for (const WordNode* node : store.sorted_nodes(order)) {
    const int64_t h = static_cast<int64_t>(node->locations.size());
    const double share = static_cast<double>(h) / static_cast<double>(files) * 100.0;
    // Cut, not rounded: 2 locations in 3 files give 66, which misses a limit of 67. Locations
    // under several meta ids can push the share above 100.
    const int64_t q = static_cast<int64_t>(share);
    if (q >= percent && h >= min_count) {
      // Recorded before it is added, because recording leaves out words that are stop words
      // already.
      removed.record(node->word, stop_words);
      stop_words.add(node->word);
      ++count;
    }
  }
  return count;
}

}  // namespace kwest
