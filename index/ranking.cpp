#include "index/ranking.h"

#include <array>
#include <cmath>

#include "config/stop_words.h"
#include "index/store.h"

namespace kwest {

namespace {

// log(g) + 10 for the frequencies most locations have, computed once: every
// location of an index run is ranked, and the logarithm was the dearest part.
constexpr int32_t kTabledFrequencies = 1024;

const std::array<double, kTabledFrequencies>& frequency_terms() {
  static const std::array<double, kTabledFrequencies> terms = [] {
    std::array<double, kTabledFrequencies> t{};
    for (int32_t f = 0; f < kTabledFrequencies; ++f) t[f] = std::log(f < 5 ? 5.0 : static_cast<double>(f)) + 10.0;
    return t;
  }();
  return terms;
}

}  // namespace

int32_t compute_rank(int32_t frequency, int32_t file_count, int32_t file_word_count, int32_t emphasis,
                     bool ignore_total_word_count) {
  const double term = frequency >= 0 && frequency < kTabledFrequencies
                          ? frequency_terms()[static_cast<size_t>(frequency)]
                          : std::log(frequency < 5 ? 5.0 : static_cast<double>(frequency)) + 10.0;
  double x = term * (1.0 / static_cast<double>(file_count));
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
