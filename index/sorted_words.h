// SortedWords are the words of an index run in word order, as the index file
// takes them: from the store's memory when every word is there, otherwise
// joined from the store's runs (index/word_runs.h), with the same results
// either way: the very common words removed, the count of distinct words,
// the word records byte for byte.
#pragma once

#include <vector>

#include "core/files.h"
#include "core/word_order.h"
#include "index/file_format.h"
#include "index/store.h"
#include "index/writer.h"

namespace kwest {

class SortedWords {
 public:
  // A store with runs writes the words still in memory as its last run.
  SortedWords(IndexStore& store, const WordOrder& order);

  // As remove_common_words (index/store.h) over every word of the run.
  int remove_common_words(int64_t files, int percent, int min_count, StopWordTable& stop_words,
                          RemovedWordList& removed);
  // Distinct words ever entered.
  long long unique_words();
  // As write_word_records (index/writer.h) over every word of the run.
  void write_records(AtomicFile& file, const WordRecordContext& context, OffsetsTable& offsets);

 private:
  IndexStore& store_;
  const WordOrder& order_;
  std::vector<const WordNode*> sorted_;  // the words in memory, when there are no runs
  long long unique_words_ = -1;          // counted on the first pass over the runs
};

}  // namespace kwest
