// Hits refined by an index's stored text (see index/stored_text.h): the
// query's phrases found in it, and the first hits in the order of their
// relevance. kwest-web refines its hits so, and kwestix -w does with -P.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "index/stored_text.h"
#include "search/deadline.h"
#include "search/phrase_query.h"
#include "search/result_sets.h"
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
// Documents read to test the phrases of one search of one index file at most.
constexpr size_t kPhraseChecks = 5000;
// Reading the stored text, the search looks at its deadline once in this
// many documents: a document costs far more than a look at the clock.
constexpr unsigned kDocumentsPerClockRead = 16;

// The phrases of one search of one index file, found in its stored text. The
// query is evaluated twice. First (relaxed) every phrase stands for all that
// may hold it: its words' hits, or nothing under "not"; that evaluation
// finds every document that the query can find, and only those need to be
// read. Then each phrase keeps those of its words' hits that hold it. Of the
// documents found first, the first kPhraseChecks in rank order are read;
// for every other one a phrase is taken to be missing where it would add the
// hit and present where it would take it away (under "not"), so that every
// hit shown holds what the query asks and only hits past the bound are lost:
// vacuum not "vacuum full" leaves out the pages past the bound that hold
// both words, whether in a row or not.
class PhraseTest {
 public:
  // phrases: the phrase openings of the query's tokens.
  PhraseTest(const IndexText& text, const std::vector<std::string>& phrases, Deadline& deadline);
  PhraseTest(const PhraseTest&) = delete;
  PhraseTest& operator=(const PhraseTest&) = delete;

  // Ends the relaxed evaluation: the documents it found, best first, of
  // which the first `tested` may be read (the others are not kept).
  void found_first(const std::vector<int32_t>& ranked_files, size_t tested);

  // The hits of the phrase among its words' hits; past the deadline, none
  // (the search then ends as timed out).
  ResultSet keep(ResultSet words, std::string_view opening, bool negated);

  // Documents read so far.
  size_t reads() const { return reads_; }

 private:
  // Whether the tested document at this place holds the phrase; reads it
  // when first asked.
  bool holds(size_t tested_at, int32_t file_number, size_t phrase);

  const IndexText& text_;
  Deadline& deadline_;
  UnicodeWords words_;
  std::unordered_map<std::string, size_t> phrase_at_;  // by opening
  PhraseMatcher matcher_;
  size_t phrase_count_;
  bool relaxed_ = true;
  // By file number, the documents that may be read: their place.
  std::unordered_map<int32_t, size_t> read_;
  std::vector<std::vector<bool>> verdicts_;  // by place: by phrase, once read
  size_t reads_ = 0;
};

// Orders the first kRelevanceDepth hits of one index file by their BM25F
// scores, ties in the index's order. query: the engine's query with each
// phrase as its words (PhraseQuery::query). False when the deadline passed
// first: the hits are then in no defined order.
bool order_by_relevance(IndexResults& index, const IndexText& text, const std::string& query, Deadline& deadline);

// Orders each index file's first hits so (results.indexes[i] by the text
// that text_of(i) gives; null: left in the index's order), once the search
// was answered. When the deadline passes first, the search ends as timed out
// inside the index file being ordered: what came after it is unsaid.
void order_results_by_relevance(SearchResults& results,
                                const std::function<std::shared_ptr<const IndexText>(size_t)>& text_of,
                                const std::string& query, Deadline& deadline);

struct SearchContext;

// kwestix -w -P: the search of search_index_files with the query's quotes
// making phrases, found in the stored text of each index file that keeps
// one (elsewhere a phrase is its words joined by "and"), and the hits of
// those index files in the order of their relevance; printed as the line
// protocol. The -m limit is shared as without -P; the scores printed are
// the index's.
SearchEnd search_with_stored_text(SearchContext& ctx, const std::string& query,
                                  const std::vector<std::string>& index_files, int structure_mask);

}  // namespace kwest
