// Hits refined by an index's stored text (see index/stored_text.h): only
// those that hold the query's phrases, and the first ones in the order of
// their relevance. kwest-web refines its hits so, and kwestix -w does with -P.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "index/stored_text.h"
#include "search/search_results.h"
#include "text/unicode_words.h"

namespace kwest {

// The stored text of one index file, as it was when opened.
struct IndexText {
  StoredTextReader reader;
  TextProfile profile;
  // What the index and its text were when read: a change to either opens them anew.
  std::string stamp;

  // The text of the hit with this file number; nullopt when there is none.
  // Without the body only its first frame is read (ranking needs no more).
  std::optional<VisibleText> read(int32_t file_number, bool with_body = true) const;
};

// What an index file and its stored text are now (device, inode, size, time of each).
std::string index_text_stamp(const std::string& index_file);

// The stored text of an index file, or nullptr when the index names none or
// its text is missing, damaged or of another run.
std::shared_ptr<IndexText> open_index_text(const std::string& index_file);

// The settings that query and document words are made with against a
// stored text: the engine's defaults in the unicode mode.
const Settings& text_settings();

// Hits ordered by relevance: the first this many of the index's order.
constexpr size_t kRelevanceDepth = 100;
// Hits tested for the phrases at most; those after are dropped.
constexpr size_t kPhraseChecks = 5000;

// Makes the hits of one index file those that hold the phrases (their total
// follows), and with by_relevance orders the first kRelevanceDepth by their
// BM25F scores, ties in the index's order. query: the engine's query (the
// phrases as their words).
void refine_hits(IndexResults& index, const IndexText& text, const std::string& query,
                 const std::vector<std::vector<std::string>>& phrases, bool by_relevance);

struct SearchContext;

// kwestix -w -P: the search of search_index_files, its phrases found in the
// stored text and its hits in the order of their relevance, for each index
// file that keeps its text (the others answer as without -P), printed as
// the line protocol. The -m limit is shared as without -P; the scores
// printed are the index's.
SearchEnd search_with_stored_text(SearchContext& ctx, const std::string& query,
                                  const std::vector<std::string>& index_files, int structure_mask);

}  // namespace kwest
