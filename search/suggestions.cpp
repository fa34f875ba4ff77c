/*
 * Builds a corrected query from the words that the indexes store. The query is cut into pieces,
 * and for each index its plain words are folded the way that index folds its own and looked up.
 * Those not found are compared with every stored word in one walk over the records. Two maps keyed
 * by piece number carry the state from index to index: the best neighbour so far, and the words
 * found as typed, which are never replaced. The pieces are joined again at the end.
 */
#include "search/suggestions.h"
#include "core/chars.h"

#include <algorithm>
#include <map>
#include <memory>

#include "core/text.h"
#include "index/reader.h"
#include "search/query_parser.h"
#include "search/relevance.h"
#include "text/unicode_words.h"

namespace kwest {
namespace {

constexpr int kMaxEdits = 2;

// A token of the query that is a plain word: no operator, wildcard,
// parenthesis, quote or meta name.
bool is_plain_word(std::string_view token) {
  if (token.empty() || is_operator(token)) return false;
  return token.find_first_of("*=()\"\\ \t\r\n") == std::string_view::npos;
}

// The best replacement so far for one piece. The default of three edits lies just outside what is
// accepted.
struct Candidate {
  std::string word;
  int edits = kMaxEdits + 1;
  int64_t files = 0;
};

// Twelve files at two edits beat three files at one edit. Byte order settles full ties, so the
// choice between two candidates does not depend on which came first.
bool better(const Candidate& a, const Candidate& b) {
  if (a.files != b.files) return a.files > b.files;
  if (a.edits != b.edits) return a.edits < b.edits;
  return a.word < b.word;
}

}  // namespace

// Keeps only two rows of the distance table: row for the first i-1 bytes of a, next for the first
// i. With limit 2, "cat" and "cart" give 1.
int bounded_edit_distance(std::string_view a, std::string_view b, int limit) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  if (std::abs(n - m) > limit) return limit + 1;
  std::vector<int> row(static_cast<size_t>(m) + 1), next(static_cast<size_t>(m) + 1);
  for (int j = 0; j <= m; ++j) row[static_cast<size_t>(j)] = j;
  for (int i = 1; i <= n; ++i) {
    next[0] = i;
    int smallest = next[0];
    for (int j = 1; j <= m; ++j) {
      const int change =
          row[static_cast<size_t>(j) - 1] + (a[static_cast<size_t>(i) - 1] != b[static_cast<size_t>(j) - 1]);
      next[static_cast<size_t>(j)] =
          std::min({change, row[static_cast<size_t>(j)] + 1, next[static_cast<size_t>(j) - 1] + 1});
      smallest = std::min(smallest, next[static_cast<size_t>(j)]);
    }
    // The smallest value of a row never falls in later rows, so the answer is settled here. "cat"
    // and "dog" with limit 1 stop after the second row, whose smallest value is 2, and give 2.
    if (smallest > limit) return limit + 1;
    row.swap(next);
  }
  return std::min(row[static_cast<size_t>(m)], limit + 1);
}

std::string suggest_query(std::string_view query, const std::vector<std::string>& index_files,
                          const Settings& settings) {
  Deadline none;
  return suggest_query(query, index_files, settings, none);
}

std::string suggest_query(std::string_view query, const std::vector<std::string>& index_files, const Settings& settings,
                          Deadline& deadline) {
  // The query's tokens, blanks kept, so that the suggestion reads as typed.
  std::vector<std::string> pieces;
  // Runs of blanks and of other bytes alternate, so "red  fox" gives "red", two blanks and "fox",
  // and joining the pieces restores the query.
  for (size_t i = 0; i < query.size();) {
    const size_t start = i;
    const bool blank = is_space(static_cast<unsigned char>(query[i]));
    while (i < query.size() && is_space(static_cast<unsigned char>(query[i])) == blank) ++i;
    pieces.emplace_back(query.substr(start, i - start));
  }
  // The missing words, as each index makes them: by piece, its best neighbour.
  std::map<size_t, Candidate> best;
  std::map<size_t, bool> held;
  for (const std::string& path : index_files) {
    if (deadline.passed()) return std::string();
    IndexReader reader;
    // An index that cannot be opened or has another format is passed over; the others can still
    // supply words.
    if (!reader.open(path) || !reader.check_format()) continue;
    reader.read_offsets_table();
    MetaNames names;
    reader.read_meta_names(names);
    const TextProfile profile = profile_of(names);
    std::unique_ptr<UnicodeWords> words;
    if (profile.unicode) words = std::make_unique<UnicodeWords>(settings, profile);
    std::map<size_t, std::string> made;
    for (size_t p = 0, plain = 0; p < pieces.size(); ++p) {
      if (held[p] || !is_plain_word(pieces[p])) continue;
      // Every missing word costs a comparison with every stored word.
      if (++plain > kMostSuggestedWords) break;
      std::string word = pieces[p];
      if (words) {
        words->make_word(word);
      } else {
        word = fold_text(word);
      }
      if (word.empty()) continue;
      if (reader.seek_first_record(static_cast<unsigned char>(word[0])) && reader.find_record(word)) {
        held[p] = true;
        // A neighbour from an earlier index is dropped, since this index holds the word as typed.
        best.erase(p);
        continue;
      }
      made[p] = word;
    }
    if (made.empty()) continue;
    // One walk over every word record finds the neighbours of all missing words.
    reader.read_offsets_table();
    std::string stored;
    std::vector<StoredLocation> locations;
    for (int64_t records = 0; reader.read_record_word(stored); ++records) {
      // The walk reads the whole index: it ends with the request's time.
      if (records % 64 == 0 && deadline.passed()) return std::string();
      bool read = false;
      int64_t files = 0;
      for (const auto& [p, word] : made) {
        const int edits = bounded_edit_distance(word, stored, kMaxEdits);
        if (edits > kMaxEdits || edits == 0) continue;
        // The locations are read at most once per record, however many missing words are close to
        // it.
        if (!read) {
          reader.read_record_locations(locations);
          files = documents_holding(locations);
          read = true;
        }
        Candidate c{stored, edits, files};
        auto [it, is_new] = best.try_emplace(p, c);
        // The same word met again, as in a later index, adds its files to the tally.
        if (!is_new && it->second.word == c.word) {
          it->second.files += files;
        } else if (!is_new && better(c, it->second)) {
          it->second = c;
        }
      }
      // The locations must be consumed either way before the next record's word can be read.
      if (!read) reader.skip_record_locations();
    }
  }
  bool changed = false;
  std::string out;
  for (size_t p = 0; p < pieces.size(); ++p) {
    const auto it = best.find(p);
    if (it != best.end() && !held[p]) {
      out += it->second.word;
      changed = true;
    } else {
      out += pieces[p];
    }
  }
  if (!changed) return std::string();
  const size_t first = out.find_first_not_of(" \t\r\n"), last = out.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

}  // namespace kwest
