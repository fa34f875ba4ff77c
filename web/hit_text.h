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
#include "search/text_hits.h"
#include "text/unicode_words.h"

namespace kwest::web {

using kwest::IndexText;
using kwest::kDocumentsPerClockRead;
using kwest::kPhraseChecks;
using kwest::kRelevanceDepth;
using kwest::order_by_relevance;
using kwest::order_results_by_relevance;

// The stored texts of the index files that requests search. Safe from
// several threads at once.
class TextShelf {
 public:
  // The stored text of an index file, or nullptr when the index names none
  // or its text is missing, damaged or of another run.
  std::shared_ptr<const IndexText> text_of(const std::string& index_file) const;

 private:
  // What an index file's text was found to be at a stamp of the two files;
  // an index without text is remembered too, so that it is not opened again
  // for every request.
  struct Shelved {
    std::string stamp;
    std::shared_ptr<const IndexText> text;  // nullptr: the index has none
  };
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, Shelved> open_;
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

}  // namespace kwest::web
