// How an index run weighs its words: the rank each location gets in its word
// record, and the very common words, which an index run turns into stop
// words instead of writing their records.
#pragma once

#include <cstdint>
#include <vector>

namespace kwest {

class StopWordTable;
class RemovedWordList;
struct WordNode;

// The rank of one location: frequency, the word's file count, the file's word
// count, the location's emphasis. Never a multiple of 128, never below 1.
int32_t compute_rank(int32_t frequency, int32_t file_count, int32_t file_word_count, int32_t emphasis,
                     bool ignore_total_word_count);

// True for a very common word: one whose number of locations reaches
// `min_count` and whose share trunc(locations / files * 100) reaches `percent`.
// REQUIRES: files > 0.
bool is_common_word(int64_t locations, int64_t files, int percent, int min_count);

// Makes stop words of the very common words among nodes given in word order
// (sort_nodes, index/store.h): every word whose number of locations h reaches
// `min_count` and whose share trunc(h / files * 100) reaches `percent` is
// recorded in `removed` (unless it was a stop word already) and added to the
// stop words; its node stays, and the writer skips it. Returns the number of
// words removed; none when there are no files.
int remove_common_words(const std::vector<const WordNode*>& sorted, int64_t files, int percent, int min_count,
                        StopWordTable& stop_words, RemovedWordList& removed);

}  // namespace kwest
