// Spill files keep the memory of an index run flat: when the store's words
// outgrow their budget, they go in word order to a spill file in a private
// temporary directory and the memory is given back. When the index file is
// written, the spill files are read side by side and joined word by word
// into what one store holding every word would have held.
//
// A spill file is a sequence of word entries, each made of numbers in 7-bit
// groups (low group first, the high bit set on all but the last group):
//   word size, the word's bytes, file count, first emphasized (0 or 1),
//   location count, size of the locations in bytes, and per location:
//   file number, frequency, emphasis, structure, meta id.
// A spill file holds the documents entered since the one before it, so every
// file number of a later spill file is larger than those of an earlier one.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/temporaries.h"
#include "core/word_order.h"
#include "index/store.h"
#include "index/word_merge.h"
#include "index/word_sort_key.h"

namespace kwest {

// A directory of its own for the temporary files of one index run, made on
// first use under TMPDIR (else /tmp); it goes, with every file in it, when
// the object goes or an ending signal arrives (see PrivateDirectory).
class SpillDirectory {
 public:
  // The path of a new file. A fatal error when the directory cannot be made.
  std::string new_file();
  void remove_file(const std::string& path);

 private:
  PrivateDirectory directory_;
  unsigned next_ = 0;
};

// A new file of the process's own (O_EXCL, O_NOFOLLOW, mode 0600), written
// through a buffer that is flushed when it passes `flush_at` bytes. Every
// failure is a fatal error.
class PrivateFile {
 public:
  PrivateFile(std::string path, size_t flush_at);
  ~PrivateFile();
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;

  const std::string& path() const { return path_; }
  // The bytes gathered and not yet written; the caller appends to them and
  // then calls written().
  std::string& buffer() { return buffer_; }
  void written() {
    if (buffer_.size() >= flush_at_) flush();
  }
  // Bytes written so far, the buffered ones included.
  int64_t size() const { return flushed_ + static_cast<int64_t>(buffer_.size()); }
  void flush();
  // Flushes and closes.
  void finish();
  // Flushes, then appends every byte of the file to `file`.
  void copy_into(AtomicFile& file);

 private:
  std::string path_;
  int fd_ = -1;
  size_t flush_at_;
  std::string buffer_;
  int64_t flushed_ = 0;
};

// Word records built before the index file can take them (its header
// counts the words, known only once the records are built), kept in a
// temporary file and then copied into the index file. Offsets count from
// kOrigin, so that none of them is 0. Every failure is a fatal error.
class RecordSpool {
 public:
  static constexpr int64_t kOrigin = 1;

  explicit RecordSpool(std::string path);

  int64_t offset() const { return kOrigin + file_.size(); }
  void write(const char* data, size_t n) {
    file_.buffer().append(data, n);
    file_.written();
  }
  // Appends every byte written to the file.
  void copy_into(AtomicFile& file);

 private:
  PrivateFile file_;
};

// A spill file and where some of its entries begin: every few hundredth
// word, in word order, so that a reader can start in the middle of it.
struct SpillFile {
  std::string path;
  std::vector<std::pair<std::string, int64_t>> marks;  // (word, offset of its entry)
  int joins = 0;  // how many joins its words went through: 0 for one written from memory
  // Where the entries lie in the file: a shard file (index/shard_file.h)
  // holds them between its first line and its list of files.
  int64_t begin = 0;
  int64_t end = -1;  // -1: up to the end of the file
  // A shard's file numbers count from its own first file: read, each moves
  // on by the files of the shards before it. A number past `files` marks a
  // damaged file. -1 for a spill file, read as written.
  int64_t files_before = 0;
  int64_t files = -1;
  bool borrowed = false;  // not the spill's own: never removed by it
};

// Writes words, given in word order, as a new spill file, or at the end of a
// file being written (a shard file). Every failure is a fatal error.
class SpillWriter {
 public:
  explicit SpillWriter(std::string path);
  // Appends the entries to `file`; the marks are offsets in it.
  explicit SpillWriter(AtomicFile& file);

  void add(const WordNode& node);
  const std::string& path() const { return file_->path(); }
  // Writes what is left and closes the file (a file appended to stays open);
  // returns its marks.
  std::vector<std::pair<std::string, int64_t>> finish();

 private:
  std::unique_ptr<PrivateFile> file_;
  AtomicFile* appended_ = nullptr;
  std::string entry_;  // one entry on its way to the appended file
  std::string locations_;
  size_t words_ = 0;
  std::vector<std::pair<std::string, int64_t>> marks_;
};

// Reads the entries of one spill file in order, as a source of a WordMerge:
// the whole file, or only the words from `from` on and before `to`. An
// entry's locations are read with read_locations; advance() passes over
// them otherwise. A damaged or unreadable file is a fatal error.
class SpillReader {
 public:
  // from and to, when given, must outlive the reader.
  SpillReader(const SpillFile& file, const WordOrder& order, const std::string* from = nullptr,
              const std::string* to = nullptr);
  ~SpillReader();
  SpillReader(const SpillReader&) = delete;
  SpillReader& operator=(const SpillReader&) = delete;

  // Moves to the next entry in range; false when there is none.
  bool advance();
  // The current entry.
  const std::string& word() const { return word_; }
  const WordSortKey& key() const { return key_; }
  int32_t file_count() const { return file_count_; }
  bool first_emphasized() const { return first_emphasized_; }
  uint64_t location_count() const { return location_count_; }
  // Appends the current entry's locations; at most once an entry.
  void read_locations(LocationList& out);

  // The order of two readers' current entries, for WordMerge.
  struct Compare {
    int operator()(const SpillReader& a, const SpillReader& b) const {
      if (a.key_ != b.key_) return a.key_ < b.key_ ? -1 : 1;
      return a.word_.compare(b.word_);
    }
  };

 private:
  bool refill();
  int byte();
  uint64_t number();
  int32_t small_number();
  // small_number() when the buffer holds at least its longest form.
  int32_t buffered_small_number();
  bool read_head();
  void skip_locations();
  // The fatal error for a damaged or unreadable file, named as a shard's or
  // a spill file's.
  [[noreturn]] void damaged() const;

  std::string path_;
  const WordOrder& order_;
  const std::string* from_;
  const std::string* to_;
  int64_t left_ = -1;  // bytes of entries not yet read into the buffer; -1: to the end of the file
  int64_t files_before_ = 0, files_ = -1;
  int fd_ = -1;
  std::vector<char> buffer_;
  size_t at_ = 0, end_ = 0;
  bool ended_ = false;          // the file has no more bytes to give
  bool locations_read_ = true;  // the current entry's locations are behind
  std::string word_;
  WordSortKey key_{};
  int32_t file_count_ = 0;
  bool first_emphasized_ = false;
  uint64_t location_count_ = 0;
};

// One word as the spill files hold it together.
struct JoinedWord {
  WordNode node;               // its locations stay empty when only counting
  int64_t location_count = 0;  // locations over all spill files
};

// Reads spill files side by side and gives their words in word order, each
// joined over the files: the locations one after another in file order and
// the file count as one store would have counted it.
class SpillJoiner {
 public:
  // files: in the order they were written. with_locations false reads only
  // the words and their counts. With from and to, only the words from
  // `from` on and before `to` are read.
  SpillJoiner(const std::vector<SpillFile>& files, const WordOrder& order, bool with_locations,
              const std::string* from = nullptr, const std::string* to = nullptr);

  // The next word; false after the last.
  bool next(JoinedWord& word);

 private:
  static std::vector<SpillReader*> sources(std::vector<std::unique_ptr<SpillReader>>& readers);

  bool with_locations_;
  std::vector<std::unique_ptr<SpillReader>> readers_;
  WordMerge<SpillReader, SpillReader::Compare> merge_;
};

// Keeps the words of a store within a memory budget: when they have passed
// it, the store's next file number first writes them as a spill file and
// the store drops them (IndexStore::spill_through). Spill files are joined in
// tiers, so that each word is rewritten a few times however many there are.
class WordSpill {
 public:
  // budget: bytes of words, at least 1. With write_aside a thread of its own
  // sorts and writes each spill file while the next one fills, and each then
  // takes half the budget.
  WordSpill(size_t budget, const WordOrder& order, bool write_aside);
  ~WordSpill();
  WordSpill(const WordSpill&) = delete;
  WordSpill& operator=(const WordSpill&) = delete;

  // True when words taking this much memory are to go out.
  bool due(size_t word_memory) const { return word_memory > (write_aside_ ? budget_ / 2 : budget_); }
  // Takes the store's words into a new spill file.
  void spill(IndexStore& store);
  // Writes the words left in the store as one more spill file, waits until
  // every one is written, and leaves no more than can be read side by side.
  void finish(IndexStore& store);
  // The spill files so far, oldest first; empty while every word is in memory.
  const std::vector<SpillFile>& files() const { return files_; }
  // Takes files that others wrote (shard files, borrowed) as the spill files
  // so far, in their order, before any word is spilled.
  void adopt(std::vector<SpillFile> files) { files_ = std::move(files); }
  const WordOrder& order() const { return order_; }
  // A new file in the private directory of the spill files, removed with it.
  std::string new_temporary_file() { return directory_.new_file(); }

 private:
  // Writes the words here, before the index run goes on.
  void spill_here(IndexStore& store);
  // Hands the words to the writing thread, after the one before is written.
  void spill_aside(IndexStore& store);
  void finish_aside();
  // Whenever the latest spill files that went through the same number of
  // joins are as many as can be read side by side, they become one.
  void join_full_tiers();
  // Joins the last `count` spill files into one, in their place.
  void join_last(size_t count);

  size_t budget_;
  WordOrder order_;
  bool write_aside_;
  size_t width_;  // spill files read side by side at most, within the room for open files
  SpillDirectory directory_;
  std::vector<SpillFile> files_;
  TakenWords aside_words_;          // the words the writing thread writes
  std::exception_ptr aside_error_;  // how the writing thread failed
  std::thread aside_;
};

}  // namespace kwest
