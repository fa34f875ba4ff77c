// SortedWords are the words of an index run in word order, as the index file
// takes them: from the store's memory when every word is there, otherwise
// joined from the spill files (index/spill_files.h), with the same results
// either way: the very common words removed, the count of distinct words,
// the word records byte for byte.
#pragma once

#include <memory>
#include <vector>

#include "core/files.h"
#include "core/word_order.h"
#include "index/file_format.h"
#include "index/spill_files.h"
#include "index/store.h"
#include "index/writer.h"

namespace kwest {

class SortedWords {
 public:
  // With spill files, the words still in memory go out as the last one.
  // REQUIRES: the context's stop words are the table the removal adds to;
  // the spill is the store's (IndexStore::spill_through), or nullptr.
  SortedWords(IndexStore& store, WordSpill* spill, const WordOrder& order, const WordRecordContext& context);

  // As remove_common_words (index/ranking.h) over every word of the index
  // run. Over spill files, the same pass builds the records, unless they
  // print lines of their own (which come after the removal's).
  int remove_common_words(int64_t files, int percent, int min_count, StopWordTable& stop_words,
                          RemovedWordList& removed);
  // Distinct words ever entered.
  long long unique_words();
  // As write_word_records (index/writer.h) over every word of the index run.
  void write_records(AtomicFile& file, OffsetsTable& offsets);

 private:
  // The records of one range of words, built on a thread of their own.
  struct Part {
    std::unique_ptr<RecordSpool> spool;
    OffsetsTable offsets{};  // first-character slots, in the spool
    std::vector<std::string> removed;
    std::vector<RecordSample> samples;  // offsets in the spool
    long long unique = 0;
  };

  // Joins the spill files (the words from `from` on and before `to`, when given)
  // and hands each word to `take` (false: not a record); builds the records
  // into the spool, or into file_ without one, when with_records.
  template <class Take>
  void join_in_batches(bool with_records, Take take, RecordSpool* spool, OffsetsTable& offsets,
                       const WordRecordContext& context, const std::string* from = nullptr,
                       const std::string* to = nullptr);
  // Words that cut the spill files into about `count` ranges of like size, in order.
  std::vector<std::string> range_bounds(size_t count) const;

  // True when every word is in memory.
  bool in_memory() const { return !spill_ || spill_->files().empty(); }

  IndexStore& store_;
  WordSpill* spill_;
  const WordOrder& order_;
  const WordRecordContext& context_;
  std::vector<const WordNode*> sorted_;  // the words in memory, when there are no spill files
  long long unique_words_ = -1;          // counted on the first pass over the spill files
  AtomicFile* file_ = nullptr;           // where records go when they are not spooled
  std::vector<Part> parts_;              // the records built with the removal, in word order
};

}  // namespace kwest
