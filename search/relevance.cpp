/*
 * Picks the words of a query that rank hits, counts them in the title, headings and body of a
 * document, looks up how many documents hold each one, and joins these figures into a score. The
 * figures of count_terms and term_statistics are lined up with the term list by position, so both
 * need the same list in the same order before bm25f_score pairs them.
 */
#include "search/relevance.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "search/query_parser.h"

namespace kwest {

// With the tokens a not ( b or c ) d, the "(" sets negated_depth to 0, b and c are passed over,
// the ")" brings depth back to 0 and clears the mark, and the terms are a and d.
std::vector<QueryTerm> ranking_terms(std::string_view query, const Settings& settings, const TextProfile& profile) {
  const std::vector<std::string> tokens = unicode_query_tokens(query, settings, profile);
  std::vector<QueryTerm> terms;
  std::unordered_set<std::string> seen;
  // Depth of parentheses under a "not"; words there do not rank.
  int negated_depth = -1, depth = 0;
  bool after_not = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t == "(") {
      // Only the outermost negated group is noted; a "not (" nested in it would otherwise end the
      // exclusion at the inner ")".
      if (after_not && negated_depth < 0) negated_depth = depth;
      ++depth;
      after_not = false;
      continue;
    }
    if (t == ")") {
      if (depth > 0) --depth;
      if (negated_depth == depth) negated_depth = -1;
      continue;
    }
    if (t == "not") {
      after_not = true;
      continue;
    }
    // Neither the "=" nor the meta name clears after_not, so in "not title = x" it is x that is
    // left out.
    if (t == "=" || is_operator(t)) continue;
    // A meta name before '=' is no word of the text.
    if (i + 1 < tokens.size() && tokens[i + 1] == "=") continue;
    const bool skip = after_not || negated_depth >= 0;
    after_not = false;
    if (skip || t.empty()) continue;
    QueryTerm term;
    if (t.back() == '*') {
      term.word = t.substr(0, t.find('*'));
      term.prefix = true;
    } else {
      term.word = t;
    }
    // An empty prefix would match every word, and term_statistics reads the first byte of each
    // plain word.
    if (term.word.empty()) continue;
    if (seen.insert(term.word + (term.prefix ? "*" : "")).second) terms.push_back(std::move(term));
  }
  return terms;
}

FieldCounts count_terms(const VisibleText& text, const std::vector<QueryTerm>& terms, UnicodeWords& words) {
  FieldCounts counts;
  counts.counts.assign(terms.size(), {});
  const std::string* fields[kFields] = {&text.title, &text.headings, &text.body};
  // With the counts made at indexing, only the short fields are cut; the
  // body's figures are read.
  std::array<int64_t, kTextFields> lengths{};
  // Summed aside, so that a read that fails partway adds nothing to the count made from the text
  // below. A prefix can match several stored words, hence the sums.
  std::vector<int64_t> body(terms.size(), 0);
  const bool have_counts =
      !text.counts.empty() &&
      read_word_counts(text.counts, lengths, [&](std::string_view word, const std::array<int64_t, kTextFields>& c) {
        for (size_t t = 0; t < terms.size(); ++t)
          if (term_matches(terms[t], word)) body[t] += c[kBodyField];
      });
  if (have_counts) {
    for (size_t t = 0; t < terms.size(); ++t) counts.counts[t][kBodyField] = body[t];
    counts.length[kBodyField] = lengths[kBodyField];
  }
  for (int f = 0; f < kFields; ++f) {
    // Enough only while the body is the last field of the enum.
    if (have_counts && f == kBodyField) break;
    words.for_each_word(*fields[f], [&](std::string& w) {
      words.make_word(w);
      ++counts.length[f];
      for (size_t t = 0; t < terms.size(); ++t)
        if (term_matches(terms[t], w)) ++counts.counts[t][f];
    });
  }
  return counts;
}

// std::unique drops only neighbouring duplicates, so the sort comes first: files 7, 3, 7 become 3,
// 7, 7 and give 2.
int64_t documents_holding(const std::vector<StoredLocation>& locations) {
  std::vector<int32_t> files;
  files.reserve(locations.size());
  for (const StoredLocation& l : locations) files.push_back(l.file_number);
  std::sort(files.begin(), files.end());
  return std::unique(files.begin(), files.end()) - files.begin();
}

TermStatistics term_statistics(const std::string& index_file, int64_t documents, const std::vector<QueryTerm>& terms,
                               Deadline* deadline) {
  TermStatistics stats;
  stats.documents = documents;
  stats.holding.assign(terms.size(), 0);
  IndexReader reader;
  if (!reader.open(index_file) || !reader.check_format()) return stats;
  reader.read_offsets_table();
  std::vector<StoredLocation> locations;
  for (size_t t = 0; t < terms.size(); ++t) {
    if (deadline && deadline->passed()) break;
    const QueryTerm& term = terms[t];
    if (term.prefix) {
      stats.holding[t] = stats.documents / 2;
      continue;
    }
    // A word without a record keeps 0, which bm25f_score turns into the highest idf.
    if (!reader.seek_first_record(static_cast<unsigned char>(term.word[0])) || !reader.find_record(term.word)) continue;
    reader.read_record_locations(locations);
    stats.holding[t] = documents_holding(locations);
  }
  return stats;
}

double bm25f_score(const FieldCounts& doc, const TermStatistics& stats, const std::array<double, kFields>& average,
                   const Bm25f& model) {
  double score = 0;
  const double n = static_cast<double>(std::max<int64_t>(stats.documents, 1));
  for (size_t t = 0; t < doc.counts.size(); ++t) {
    double weighted = 0;
    for (int f = 0; f < kFields; ++f) {
      if (doc.counts[t][f] == 0) continue;
      const double avg = std::max(average[f], 1.0);
      // A body twice the average length gives 1 - 0.75 + 0.75 * 2 = 1.75 with the default b, so
      // its counts weigh 1/1.75 as much.
      const double norm = 1.0 - model.b[f] + model.b[f] * static_cast<double>(doc.length[f]) / avg;
      weighted += model.weight[f] * static_cast<double>(doc.counts[t][f]) / norm;
    }
    if (weighted == 0) continue;
    const double held =
        t < stats.holding.size() ? static_cast<double>(std::min<int64_t>(stats.holding[t], stats.documents)) : 0;
    // The idf of BM25 kept above zero, so that a word held by most
    // documents still counts a little.
    const double idf = std::log(1.0 + (n - held + 0.5) / (held + 0.5));
    // The fraction stays below 1, so repeats add less and less: by default one title hit at
    // average length gives 5 / 6.4 = 0.78, one body hit 1 / 2.4 = 0.42.
    score += idf * weighted / (model.k1 + weighted);
  }
  return score;
}

}  // namespace kwest
