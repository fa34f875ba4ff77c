// IndexStore is everything an index run gathers in memory before it writes the
// index file: the words with their locations, the file list, the file-number
// counter, the unique word count and the file word counts. With a memory
// limit its words go out to sorted runs on disk whenever they outgrow it
// (index/word_runs.h), and index/sorted_words.h joins them again.
//
// Invariants: file numbers run 1, 2, ..., 127, 129, ... and are never a
// multiple of 128 (a word record cannot store such a number); a word has one
// node, and a node has one location per (file number, meta id) pair, in the
// order in which the locations were created.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/word_order.h"
#include "text/document_words.h"
#include "text/properties.h"

namespace kwest {

class StoredTextWriter;

class StopWordTable;
class RemovedWordList;
class RunDirectory;

struct WordLocation {
  int32_t file_number = 0;
  int32_t frequency = 0;  // occurrences recorded for this pair, at least 1
  int32_t emphasis = 0;   // emphasis of the creating occurrence, +1 per later emphasized one
  int32_t structure = 0;  // OR of the structure bits of all occurrences
  int32_t meta_id = 0;    // 1: outside any meta name
};

struct WordNode {
  std::string word;
  int32_t file_count = 0;         // 1 at creation, +1 per new location created with emphasis 0
  bool first_emphasized = false;  // the occurrence that created the node came with an emphasis
  std::vector<WordLocation> locations;
};

struct FileEntry {
  std::string path;  // as the document source named it
  std::string title;
  int64_t size = 0;         // as the document source reported it
  PropertyList properties;  // newest first
};

// A run file of the store (see index/word_runs.h) and where some of its
// entries begin: every few hundredth word, in word order, so that a reader
// can start in the middle of the run.
struct WordRun {
  std::string path;
  std::vector<std::pair<std::string, int64_t>> marks;  // (word, offset of its entry)
  int joins = 0;  // how many joins its words went through: 0 for a run written from memory
};

// The k-th positive integer that is not a multiple of 128 (0 for k = 0).
inline int32_t file_number_at(int64_t k) { return k <= 0 ? 0 : static_cast<int32_t>(k + (k - 1) / 127); }
// The list position (from 1) of file number n.
inline int64_t file_number_position(int64_t n) { return n - n / 128; }

class IndexStore {
 public:
  IndexStore();
  ~IndexStore();
  IndexStore(const IndexStore&) = delete;
  IndexStore& operator=(const IndexStore&) = delete;

  // Records one occurrence of a word: a new node for a new word; for a known
  // word, the location of (file number, meta id) counts one more occurrence
  // (its emphasis grows by 1 when this one is emphasized) or a new location is
  // appended (the word's file count grows only when it comes with emphasis 0).
  void add_word_location(std::string_view word, int32_t file_number, int32_t emphasis, int32_t structure,
                         int32_t meta_id);
  // Records several occurrences at once, with the same result as recording
  // them one by one in their order. REQUIRES: hash == word_hash(word).
  void add_word_occurrences(std::string_view word, uint64_t hash, int32_t file_number, int32_t meta_id,
                            const WordOccurrences& occurrences);
  // Hints for a caller that knows which words come next: start loading the
  // table slot of a hash, or (once that slot is loaded) the node it leads to
  // and the end of its locations, so that recording the word later waits
  // less on memory. They change nothing.
  void prefetch_slot(uint64_t hash) const;
  void prefetch_node(uint64_t hash) const;
  // Appends a file to the list and returns it (entering a document attaches
  // its properties to it). The reference stays valid until the next
  // add_file_entry.
  FileEntry& add_file_entry(std::string_view path, std::string_view title, int64_t size);
  // Advances the file-number counter past the multiples of 128 and returns the new number.
  int32_t next_file_number();

  void set_file_word_count(int32_t file_number, int32_t count);
  int32_t file_word_count(int32_t file_number) const;  // 0 when none recorded

  const std::vector<FileEntry>& files() const { return files_; }
  std::vector<FileEntry>& files() { return files_; }
  // The entry of a file number, or nullptr when the list has no such file.
  const FileEntry* file_of_number(int32_t file_number) const;
  // Words ever created; removing very common words does not lower it.
  size_t unique_word_count() const { return nodes_.size(); }

  // The nodes in word order (the order of the index file's word records).
  std::vector<const WordNode*> sorted_nodes(const WordOrder& order) const;
  const std::vector<WordNode>& nodes() const { return nodes_; }
  // The node of a word, or nullptr.
  const WordNode* find(std::string_view word) const;

  // Keeps the words within about `bytes` of memory: when they have passed
  // it, the next file number first writes them as a run in word order (see
  // index/word_runs.h) and drops them. 0 lifts the limit. With write_aside a
  // thread of its own sorts and writes each run while the next one fills, and
  // each then takes half the memory. A store whose words came out of
  // file-number order keeps them all in memory.
  void limit_word_memory(size_t bytes, const WordOrder& order, bool write_aside = false);
  // The runs written so far, oldest first; empty while every word is in
  // memory, and then nodes() and unique_word_count() tell only of the words
  // entered since the last run.
  const std::vector<WordRun>& runs() const { return runs_; }
  // Writes the words in memory as one more run, waits until every run is
  // written, and leaves no more runs than can be read side by side.
  // REQUIRES: a word limit is set.
  void write_words_to_run();
  // A new file in the private directory of the runs, removed with it.
  std::string new_temporary_file();

  // Where entering a document writes its visible text (StoreText); nullptr
  // when the run keeps none. The writer must outlive the run's entries.
  void keep_text_in(StoredTextWriter* writer) { stored_text_ = writer; }
  StoredTextWriter* stored_text() const { return stored_text_; }

 private:
  StoredTextWriter* stored_text_ = nullptr;
  // The node of a word; npos when there is none.
  static constexpr uint32_t kNoNode = UINT32_MAX;
  uint32_t find_node(std::string_view word, uint64_t hash) const;
  void insert_node(uint32_t node, uint64_t hash);
  void grow_word_slots();

  std::vector<WordNode> nodes_;
  // An open-addressing table from words to nodes: every word is looked up for
  // each of its occurrences, so a lookup costs one probe sequence in a flat
  // array, with part of the hash kept to skip most string comparisons.
  struct WordSlot {
    uint32_t check = 0;       // the high half of the word's hash
    uint32_t node = kNoNode;  // index into nodes_
  };
  std::vector<WordSlot> word_slots_;
  std::vector<FileEntry> files_;
  // Word counts by list position of the file numbers given out; a number
  // that no run gives out (kept for callers that set any) goes to the map.
  std::vector<int32_t> file_word_counts_;
  std::unordered_map<int32_t, int32_t> other_word_counts_;
  int32_t last_file_number_ = 0;
  // Files are parsed one after another, so a word's locations for the file
  // being parsed are the last of its list. While every call has come with a
  // file number no smaller than any before, a lookup needs to search only that
  // trailing run; the first call out of order turns the shortcut off.
  int32_t highest_file_number_ = 0;
  bool files_in_order_ = true;

  // Writes the words in memory as one more run, while the index run goes on.
  void spill_words();
  // Joins runs in tiers, so that each word is rewritten a few times however
  // many runs there are: whenever the latest runs that went through the same
  // number of joins are as many as can be read side by side, they become one.
  void join_full_tiers();
  // Joins the last `count` runs into one, in their place.
  void join_last_runs(size_t count);
  // Drops the words, keeping room for `words` more (none: all memory back).
  void release_words(size_t words);
  // Hands the words to the run thread, and waits for it.
  void start_run_aside();
  void finish_run_aside();

  size_t word_memory_ = 0;  // nodes, their words and locations, and the table slots
  size_t word_budget_ = 0;  // 0: no limit
  std::unique_ptr<WordOrder> run_order_;
  std::unique_ptr<RunDirectory> run_directory_;
  std::vector<WordRun> runs_;
  bool write_aside_ = false;
  std::vector<WordNode> aside_nodes_;  // the words the run thread writes
  std::exception_ptr aside_error_;     // how the run thread failed
  std::thread run_aside_;
};

// A key whose order agrees with WordOrder::less wherever two keys differ: the
// first byte's group (its position, then the byte itself) and the next seven
// bytes, a missing byte counting as 0. Words are compared in full only when
// their keys are equal, so most comparisons of a sort or a join touch no word.
struct WordSortKey {
  uint64_t group;
  uint64_t bytes;
  bool operator==(const WordSortKey&) const = default;
  bool operator<(const WordSortKey& other) const {
    return group != other.group ? group < other.group : bytes < other.bytes;
  }
};
WordSortKey word_sort_key(const WordOrder& order, std::string_view word);

// The nodes in word order.
std::vector<const WordNode*> sort_nodes(const std::vector<WordNode>& nodes, const WordOrder& order);

// The rank of one location: frequency, the word's file count, the file's word
// count, the location's emphasis. Never a multiple of 128, never below 1.
int32_t compute_rank(int32_t frequency, int32_t file_count, int32_t file_word_count, int32_t emphasis,
                     bool ignore_total_word_count);

// True for a very common word: one whose number of locations reaches
// `min_count` and whose share trunc(locations / files * 100) reaches `percent`.
// REQUIRES: files > 0.
bool is_common_word(int64_t locations, int64_t files, int percent, int min_count);

// Makes stop words of the very common words: visits the words in word order
// and removes every word whose number of locations h reaches `min_count` and
// whose share trunc(h / files * 100) reaches `percent`. A removed word is
// recorded in `removed` (unless it was a stop word already) and added to the
// stop words; its node stays, and the writer skips it. Returns the number of
// words removed.
int remove_common_words(const IndexStore& store, const WordOrder& order, int64_t files, int percent, int min_count,
                        StopWordTable& stop_words, RemovedWordList& removed);
// The same over nodes already in word order (IndexStore::sorted_nodes).
int remove_common_words(const std::vector<const WordNode*>& sorted, int64_t files, int percent, int min_count,
                        StopWordTable& stop_words, RemovedWordList& removed);

}  // namespace kwest
