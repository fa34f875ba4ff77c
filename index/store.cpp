#include "index/store.h"

#include <algorithm>
#include <utility>

#include "index/spill_files.h"
#include "index/word_sort_key.h"

namespace kwest {

namespace {

// A word's bytes on the heap: none while they fit in the string itself.
size_t heap_bytes(const std::string& word) { return word.capacity() > 15 ? word.capacity() + 1 : 0; }

}  // namespace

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

const WordNode* IndexStore::node_in_first_slot(uint64_t hash) const {
  if (word_slots_.empty()) return nullptr;
  const WordSlot& slot = word_slots_[static_cast<size_t>(hash) & (word_slots_.size() - 1)];
  if (slot.node == kNoNode || slot.check != static_cast<uint32_t>(hash >> 32)) return nullptr;
  return &nodes_[slot.node];
}

void IndexStore::prefetch_node(uint64_t hash) const {
  if (const WordNode* node = node_in_first_slot(hash)) {
    __builtin_prefetch(node);
    __builtin_prefetch(reinterpret_cast<const char*>(node) + sizeof(WordNode) - 1);
  }
}

void IndexStore::prefetch_locations(uint64_t hash) const {
  if (const WordNode* node = node_in_first_slot(hash); node && !node->locations.empty())
    __builtin_prefetch(&node->locations.back(), 1);
}

void IndexStore::insert_node(uint32_t node, uint64_t hash) {
  const size_t mask = word_slots_.size() - 1;
  size_t i = static_cast<size_t>(hash) & mask;
  while (word_slots_[i].node != kNoNode) i = (i + 1) & mask;
  word_slots_[i] = WordSlot{static_cast<uint32_t>(hash >> 32), node};
}

void IndexStore::grow_word_slots() {
  const size_t old_size = word_slots_.size();
  word_slots_.assign(old_size == 0 ? 1024 : old_size * 2, WordSlot{});
  word_memory_ += (word_slots_.size() - old_size) * sizeof(WordSlot);
  // The nodes are taken in the order they lie, not in the old table's: one
  // pass through memory, where the old table's order jumps about in it.
  // Each word has one node, so the order of insertion changes no lookup.
  if (nodes_.capacity() == 0) nodes_.reserve(kFirstNodes);
  for (size_t node = 0; node < nodes_.size(); ++node)
    insert_node(static_cast<uint32_t>(node), word_hash(nodes_[node].word));
}

void IndexStore::add_word_occurrences(std::string_view word, uint64_t hash, int32_t file_number, int32_t meta_id,
                                      const WordOccurrences& occurrences) {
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
    WordNode node{std::string(word), 1, occurrences.first_emphasis != 0,
                  LocationList(PoolAllocator<WordLocation>(pool_.get()))};
    node.locations.push_back(created);
    word_memory_ += sizeof(WordNode) + heap_bytes(node.word) + node.locations.capacity() * sizeof(WordLocation);
    nodes_.push_back(std::move(node));
    return;
  }
  WordNode& node = nodes_[found];
  // Each (file, meta) pair has at most one location, and the file's are the
  // last of the list: searching back to another file number finds it.
  for (auto loc = node.locations.rbegin(); loc != node.locations.rend(); ++loc) {
    if (loc->file_number != file_number) break;
    if (loc->meta_id == meta_id) {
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

void IndexStore::add_file_entry(std::string_view path, std::string_view title, int64_t size, PropertyList properties) {
  files_.add(path, title, size, std::move(properties));
}

int32_t IndexStore::next_file_number() {
  if (spill_ && spill_->due(word_memory_)) spill_->spill(*this);
  ++last_file_number_;
  if (last_file_number_ % 128 == 0) ++last_file_number_;
  return last_file_number_;
}

namespace {

bool given_out(int32_t file_number, int32_t last) {
  return file_number > 0 && file_number % 128 != 0 && file_number <= last;
}

}  // namespace

void IndexStore::set_file_word_count(int32_t file_number, int32_t count) {
  if (!given_out(file_number, last_file_number_)) return;
  const size_t position = static_cast<size_t>(file_number_position(file_number));
  if (file_word_counts_.size() < position) file_word_counts_.resize(position, 0);
  file_word_counts_[position - 1] = count;
}

int32_t IndexStore::file_word_count(int32_t file_number) const {
  if (!given_out(file_number, last_file_number_)) return 0;
  const size_t position = static_cast<size_t>(file_number_position(file_number));
  return position <= file_word_counts_.size() ? file_word_counts_[position - 1] : 0;
}

bool IndexStore::read_file_of_number(int32_t file_number, FileEntry& entry) const {
  if (file_number <= 0 || file_number % 128 == 0) return false;
  return files_.read(static_cast<size_t>(file_number_position(file_number) - 1), entry);
}

const WordNode* IndexStore::find(std::string_view word) const {
  const uint32_t node = find_node(word, word_hash(word));
  return node == kNoNode ? nullptr : &nodes_[node];
}

TakenWords IndexStore::take_words(size_t room, TakenWords spare) {
  // The next spill file holds about as many words: the table keeps its size
  // and the node list room for them, so neither grows step by step again.
  // The room counts as the nodes are made.
  std::unique_ptr<LocationPool> pool = spare.pool ? std::move(spare.pool) : std::make_unique<LocationPool>();
  TakenWords taken{std::exchange(pool_, std::move(pool)), {}};
  taken.nodes.swap(nodes_);
  if (room == 0) std::vector<WordSlot>().swap(word_slots_);
  if (room != 0 && spare.nodes.empty() && spare.nodes.capacity() >= room) nodes_.swap(spare.nodes);
  nodes_.reserve(room);
  std::fill(word_slots_.begin(), word_slots_.end(), WordSlot{});
  word_memory_ = word_slots_.size() * sizeof(WordSlot);
  return taken;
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

}  // namespace kwest
