// What the search page shows of a hit's text: the stored texts of the index
// files, kept open from one request to the next, and the excerpt of a hit,
// the passage of its body where the query's words stand closest together.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/stored_text.h"
#include "search/phrase_query.h"
#include "search/relevance.h"
#include "search/search_results.h"
#include "text/unicode_words.h"

namespace kwest::web {

// The stored text of one index file, as it was when opened.
struct IndexText {
  StoredTextReader reader;
  TextProfile profile;
  // What the index and its text were when read: a change to either opens them anew.
  std::string stamp;

  // The text of the hit with this file number; nullopt when there is none.
  std::optional<VisibleText> read(int32_t file_number, bool with_body = true) const;
};

// The stored texts of the index files that requests search. Safe from
// several threads at once.
class TextShelf {
 public:
  // The stored text of an index file, or nullptr when the index names none
  // or its text is missing, damaged or of another run.
  std::shared_ptr<const IndexText> text_of(const std::string& index_file) const;

 private:
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, std::shared_ptr<const IndexText>> open_;
};

// The settings that query and document words are made with on the page: the
// engine's defaults in the unicode mode.
const Settings& page_settings();

struct Excerpt {
  std::string text;  // plain text
  std::string html;  // escaped, the query's words in <mark>
};

// About this many characters of a hit's text are shown.
constexpr size_t kExcerptLength = 300;

// The passage of at most about `length` characters around the densest
// cluster of the terms in the body (or the headings), cut at word
// boundaries; the body's opening when no term is found. "…" marks a cut.
Excerpt make_excerpt(const VisibleText& text, const std::vector<QueryTerm>& terms, UnicodeWords& words,
                     size_t length = kExcerptLength);

// Hits ordered by relevance: the first this many of the index's order.
constexpr size_t kRelevanceDepth = 100;
// Hits tested for the phrases at most; those after are dropped.
constexpr size_t kPhraseChecks = 5000;

// Makes the hits of one index file what the page shows, from its stored text:
// only those that hold the phrases (their total follows), and with
// by_relevance the first kRelevanceDepth in the order of their BM25F scores,
// ties in the index's order. query: the engine's query (phrases as words).
void refine_hits(IndexResults& index, const IndexText& text, const std::string& query,
                 const std::vector<std::vector<std::string>>& phrases, bool by_relevance);

}  // namespace kwest::web
