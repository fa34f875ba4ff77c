// Relevance ranking of the search page: BM25F over a document's stored text,
// with the title, the headings and the body as fields. A query word in the
// title or a heading weighs more than one in the body, a rare word more than
// a common one, and a long page does not win by its length: each field's
// counts are taken relative to that field's average length.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/reader.h"
#include "search/deadline.h"
#include "text/unicode_words.h"
#include "text/visible_text.h"

namespace kwest {

enum Field { kTitleField, kHeadingsField, kBodyField, kFields };

// A word of the query as the index made it, or a wildcard prefix.
struct QueryTerm {
  std::string word;
  bool prefix = false;
};

// Whether a word made as the index makes its words is the term, or begins
// with its prefix.
inline bool term_matches(const QueryTerm& term, std::string_view word) {
  return term.prefix ? word.substr(0, term.word.size()) == term.word : word == term.word;
}

// The words of a query that a hit is ranked (and its excerpt chosen) by: the
// words and wildcard prefixes outside "not", made as an index of this
// profile makes its words, each once.
std::vector<QueryTerm> ranking_terms(std::string_view query, const Settings& settings, const TextProfile& profile);

// How often each term stands in each field of one document, and the fields' lengths in words.
struct FieldCounts {
  std::array<int64_t, kFields> length{};
  std::vector<std::array<int64_t, kFields>> counts;  // by term
};
FieldCounts count_terms(const VisibleText& text, const std::vector<QueryTerm>& terms, UnicodeWords& words);

// The documents of an index and how many of them hold each term.
struct TermStatistics {
  int64_t documents = 0;
  std::vector<int64_t> holding;  // by term; a prefix counts as held by half the documents
};
// How many documents the locations of one word record name, each once.
int64_t documents_holding(const std::vector<StoredLocation>& locations);

// Read from the index file's word records, for an index of `documents` files
// (its stored text knows the count, so the file list is not walked for it at
// every search); holding all zero when the file cannot be read. The deadline
// (none when null) is looked at before each term: past it, the terms left are
// held by no document.
TermStatistics term_statistics(const std::string& index_file, int64_t documents, const std::vector<QueryTerm>& terms,
                               Deadline* deadline = nullptr);

// BM25F parameters: field weights and length normalisations.
struct Bm25f {
  std::array<double, kFields> weight{5.0, 2.5, 1.0};
  std::array<double, kFields> b{0.4, 0.5, 0.75};
  double k1 = 1.4;
};
// The score of one document among documents whose fields average these lengths.
double bm25f_score(const FieldCounts& doc, const TermStatistics& stats, const std::array<double, kFields>& average,
                   const Bm25f& model = Bm25f{});

}  // namespace kwest
