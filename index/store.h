// IndexStore is everything an index run gathers in memory before it writes the
// index file: the words with their locations, the file list, the file-number
// counter and the file word counts. With a memory budget its words go out to
// spill files whenever they outgrow it (WordSpill, index/spill_files.h), and
// index/sorted_words.h joins them again.
//
// Invariants: file numbers go 1, 2, ..., 127, 129, ... and are never a
// multiple of 128 (a word record cannot store such a number); a word has one
// node, and a node has one location per (file number, meta id) pair, in the
// order in which the locations were created.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/word_order.h"
#include "index/file_list.h"
#include "index/location_pool.h"
#include "index/word_location.h"
#include "text/document_words.h"
#include "text/properties.h"

namespace kwest {

class StoredTextWriter;
class WordSpill;

struct WordNode {
  std::string word;
  int32_t file_count = 0;         // 1 at creation, +1 per new location created with emphasis 0
  bool first_emphasized = false;  // the occurrence that created the node came with an emphasis
  LocationList locations;
};

// The words a store hands over, with the pool their locations live in.
struct TakenWords {
  TakenWords() = default;
  TakenWords(std::unique_ptr<LocationPool> p, std::vector<WordNode> n) : pool(std::move(p)), nodes(std::move(n)) {}
  TakenWords(TakenWords&&) = default;
  // The nodes go before the pool that holds their locations.
  TakenWords& operator=(TakenWords&& other) {
    nodes.clear();
    pool = std::move(other.pool);
    nodes = std::move(other.nodes);
    return *this;
  }

  std::unique_ptr<LocationPool> pool;  // declared first, so it outlives the nodes
  std::vector<WordNode> nodes;
};

// The k-th positive integer that is not a multiple of 128 (0 for k = 0).
inline int32_t file_number_at(int64_t k) { return k <= 0 ? 0 : static_cast<int32_t>(k + (k - 1) / 127); }
// The list position (from 1) of file number n.
inline int64_t file_number_position(int64_t n) { return n - n / 128; }

// The indexing thread writes the store for every word it enters, while the
// reading threads parse the next documents: the store takes cache lines of
// its own, so that no neighbour in its owner shares a line with its counters
// (one shared line cost the reading threads a tenth more time).
class alignas(64) IndexStore {
 public:
  IndexStore() = default;
  IndexStore(const IndexStore&) = delete;
  IndexStore& operator=(const IndexStore&) = delete;

  // Records occurrences of a word under a file number, with the same result
  // as recording them one by one in their order: a new node for a new word;
  // for a known word, the location of (file number, meta id) counts them (its
  // emphasis grows by 1 for each emphasized one) or a new location is
  // appended (the word's file count grows only when the first occurrence
  // comes with emphasis 0). REQUIRES: hash == word_hash(word), and no file
  // number smaller than one recorded before (documents are entered in the
  // order of their numbers, so a word's locations for the file being entered
  // are the last of its list, and only those are searched).
  void add_word_occurrences(std::string_view word, uint64_t hash, int32_t file_number, int32_t meta_id,
                            const WordOccurrences& occurrences);
  // Hints for a caller that knows which words come next: start loading the
  // table slot of a hash, or (once that slot is loaded) the node it leads
  // to, or (once that node is loaded) the end of its locations, so that
  // recording the word later waits less on memory. They change nothing.
  void prefetch_slot(uint64_t hash) const;
  void prefetch_node(uint64_t hash) const;
  void prefetch_locations(uint64_t hash) const;
  // Appends a file to the list.
  void add_file_entry(std::string_view path, std::string_view title, int64_t size, PropertyList properties = {});
  // Advances the file-number counter past the multiples of 128 and returns
  // the new number. Every word of the documents before it is in: with a
  // spill set, the words may first go out to a spill file.
  int32_t next_file_number();

  // The word count of a file number given out; a number never given out
  // has none (0) and takes none.
  void set_file_word_count(int32_t file_number, int32_t count);
  int32_t file_word_count(int32_t file_number) const;

  const FileList& files() const { return files_; }
  // The entry of a file number into `entry`; false when the list has no
  // such file.
  bool read_file_of_number(int32_t file_number, FileEntry& entry) const;
  // Words in memory: every word ever created while nothing has been spilled
  // (removing very common words does not lower it), else those created
  // since the last spill file.
  size_t unique_word_count() const { return nodes_.size(); }
  // The words in memory, in the order of their creation.
  const std::vector<WordNode>& nodes() const { return nodes_; }
  // The node of a word, or nullptr.
  const WordNode* find(std::string_view word) const;

  // Lets `spill` keep the words within its budget from the next file number
  // on; nullptr keeps every word in memory. The spill must outlive its use.
  void spill_through(WordSpill* spill) { spill_ = spill; }
  // Hands the words over and starts again without any, keeping room for
  // `room` more words (none: all memory given back). The memory of words
  // handed over before and let go of (`spare`: no nodes, its pool reset) is
  // used again, so that the next words need no fresh memory.
  TakenWords take_words(size_t room, TakenWords spare = {});

  // Where entering a document writes its visible text (StoreText); nullptr
  // when the run keeps none. The writer must outlive the run's entries.
  void keep_text_in(StoredTextWriter* writer) { stored_text_ = writer; }
  StoredTextWriter* stored_text() const { return stored_text_; }

 private:
  StoredTextWriter* stored_text_ = nullptr;
  // The node of a word; kNoNode when there is none.
  static constexpr uint32_t kNoNode = UINT32_MAX;
  uint32_t find_node(std::string_view word, uint64_t hash) const;
  // The node that the first slot of a hash leads to when its check matches
  // (most often the word's), or nullptr: for the prefetches.
  const WordNode* node_in_first_slot(uint64_t hash) const;
  void insert_node(uint32_t node, uint64_t hash);
  void grow_word_slots();
  // Nodes the first words of a store have room for: the room is taken as
  // the nodes are made, and saves moving every node as the list doubles.
  static constexpr size_t kFirstNodes = size_t{1} << 16;

  // The nodes' locations; declared first, so that it outlives them.
  std::unique_ptr<LocationPool> pool_ = std::make_unique<LocationPool>();
  std::vector<WordNode> nodes_;
  // An open-addressing table from words to nodes: every word is looked up for
  // each of its occurrences, so a lookup costs one probe sequence in a flat
  // array, with part of the hash kept to skip most string comparisons.
  struct WordSlot {
    uint32_t check = 0;       // the high half of the word's hash
    uint32_t node = kNoNode;  // index into nodes_
  };
  std::vector<WordSlot> word_slots_;
  FileList files_;
  std::vector<int32_t> file_word_counts_;  // by list position of the file numbers given out
  int32_t last_file_number_ = 0;
  size_t word_memory_ = 0;  // nodes, their words and locations, and the table slots
  WordSpill* spill_ = nullptr;
};

// The nodes in word order (the order of the index file's word records).
std::vector<const WordNode*> sort_nodes(const std::vector<WordNode>& nodes, const WordOrder& order);

// For a walk through nodes in word order, which lie apart in memory: asks
// for the node a few places after k, and for the locations of a nearer one,
// so that they are there when the walk comes to them. Changes nothing.
inline void prefetch_nodes_ahead(const WordNode* const* nodes, size_t k, size_t count) {
  constexpr size_t kNodesAhead = 8, kLocationsAhead = 4;
  if (k + kNodesAhead < count) __builtin_prefetch(nodes[k + kNodesAhead]);
  if (k + kLocationsAhead < count) __builtin_prefetch(nodes[k + kLocationsAhead]->locations.data());
}

}  // namespace kwest
