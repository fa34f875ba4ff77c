/*
 * Uses the text stored beside an index to test phrases and to order hits by relevance. A stored
 * text is opened only if it matches its index, and then serves both purposes. PhraseTest narrows
 * word results to the documents that hold a phrase, reading each tested document at most once. The
 * search at the end collects more hits than were asked for, reorders them, cuts them back and
 * prints them. A passed deadline ends the work at any of these stages.
 */
#include "search/text_hits.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "config/settings.h"
#include "core/output.h"
#include "core/run_end.h"
#include "index/reader.h"
#include "index/store.h"
#include "search/phrase_query.h"
#include "search/relevance.h"
#include "search/result_output.h"
#include "search/search.h"

namespace kwest {
namespace {

// Device, inode, size and modification time to the nanosecond, so a file that is replaced or
// rewritten normally gets another stamp. A file that cannot be examined gives "-".
std::string stamp_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "-";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

std::string index_text_stamp(const std::string& index_file) {
  return stamp_of(index_file) + "/" + stamp_of(stored_text_path(index_file));
}

// Returns null when the index cannot be read or has no matching text. The stamp is taken before
// anything is opened: if a file is replaced meanwhile, the stamp kept is the older one and differs
// from a fresh one.
std::shared_ptr<IndexText> open_index_text(const std::string& index_file) {
  const std::string stamp = index_text_stamp(index_file);
  IndexReader index;
  if (!index.open(index_file) || !index.check_format()) return nullptr;
  index.read_offsets_table();
  MetaNames names;
  index.read_meta_names(names);
  // The index names the identity of its companion text among its meta names; without one there is
  // no text to open.
  const std::string identity = companion_identity_in(names, kStoredTextEntry);
  if (identity.empty()) return nullptr;
  auto text = std::make_shared<IndexText>();
  if (!text->reader.open(stored_text_path(index_file), identity)) return nullptr;
  // A text with another number of documents than the index is no text of it.
  if (text->reader.documents() != index.checked_file_offset_count()) return nullptr;
  text->profile = profile_of(names);
  text->stamp = stamp;
  return text;
}

// File numbers start at 1, so zero and negative numbers give nothing.
std::optional<VisibleText> IndexText::read(int32_t file_number, bool with_body) const {
  if (file_number <= 0) return std::nullopt;
  return reader.read(file_number_position(file_number) - 1, with_body);
}

// Built on the first call and shared by all later ones, so the reference stays valid.
const Settings& text_settings() {
  static const Settings settings = [] {
    Settings s;
    s.unicode_text = true;
    return s;
  }();
  return settings;
}

namespace {

std::vector<std::vector<std::string>> words_of(const std::vector<std::string>& openings) {
  std::vector<std::vector<std::string>> phrases;
  phrases.reserve(openings.size());
  for (const std::string& opening : openings) phrases.push_back(phrase_words(opening));
  return phrases;
}

}  // namespace

// The matcher gets the phrases in their given order, so a phrase's position is also its index in
// each verdict. A repeated phrase maps to its first position.
PhraseTest::PhraseTest(const IndexText& text, const std::vector<std::string>& phrases, Deadline& deadline)
    : text_(text),
      deadline_(deadline),
      words_(text_settings(), text.profile),
      matcher_(words_of(phrases), words_),
      phrase_count_(phrases.size()) {
  for (size_t p = 0; p < phrases.size(); ++p) phrase_at_.try_emplace(phrases[p], p);
}

// Sets which documents may be read, and must run before phrases are tested strictly. With files 7,
// 3, 7, 9 and tested 3, the places are 7 at 0, 3 at 1 and 9 at 2. Earlier verdicts are dropped.
void PhraseTest::found_first(const std::vector<int32_t>& ranked_files, size_t tested) {
  relaxed_ = false;
  read_.clear();
  for (const int32_t file : ranked_files) {
    if (read_.size() == tested) break;
    read_.try_emplace(file, read_.size());  // a file found twice keeps its first, better place
  }
  verdicts_.assign(read_.size(), {});
}

// An empty verdict means not read yet. One read settles all phrases for the document, so later
// phrases cost no further read. False can also mean that time ran out, which the caller must
// check.
bool PhraseTest::holds(size_t tested_at, int32_t file_number, size_t phrase) {
  std::vector<bool>& verdict = verdicts_[tested_at];
  if (verdict.empty()) {
    if (reads_++ % kDocumentsPerClockRead == 0 && deadline_.passed()) return false;
    const std::optional<VisibleText> visible = text_.read(file_number);
    // A document whose text cannot be read holds no phrase.
    verdict = visible ? matcher_.found(*visible) : std::vector<bool>(phrase_count_, false);
  }
  return verdict[phrase];
}

// Narrows the documents that hold a phrase's words to those that hold the phrase. While relaxed,
// nothing is read: a plain phrase keeps all its word matches and a negated one excludes nothing,
// so no possible hit is lost.
ResultSet PhraseTest::keep(ResultSet words, std::string_view opening, bool negated) {
  if (relaxed_) return negated ? ResultSet() : std::move(words);
  const auto phrase = phrase_at_.find(std::string(opening));
  if (phrase == phrase_at_.end()) return words;
  std::vector<ResultEntry> kept;
  for (const ResultEntry& e : words.entries()) {
    // A document past the bound, or one that the query cannot find, is
    // taken to hold the phrase only where that costs a hit. (For one that the
    // query cannot find, the answer is the same either way.)
    const auto place = read_.find(e.file_number);
    const bool held = place == read_.end() ? negated : holds(place->second, e.file_number, phrase->second);
    // Checked before the answer is used, because a false from a passed deadline is no verdict.
    if (deadline_.found_passed()) return ResultSet();
    if (held) kept.push_back(e);
  }
  return ResultSet(std::move(kept));
}

// Reorders the best hits by their BM25F score and returns false when the deadline passes. The hits
// are moved only after the last clock check, so a false return leaves them in rank order.
bool order_by_relevance(IndexResults& index, const IndexText& text, const std::string& query, Deadline& deadline) {
  if (index.hits.size() < 2) return !deadline.passed();
  UnicodeWords words(text_settings(), text.profile);
  const std::vector<QueryTerm> terms = ranking_terms(query, text_settings(), text.profile);
  if (terms.empty()) return !deadline.passed();
  const TermStatistics stats = term_statistics(index.index_file, text.reader.documents(), terms, &deadline);
  if (deadline.found_passed()) return false;
  const size_t depth = std::min(index.hits.size(), kRelevanceDepth);
  std::vector<FieldCounts> counts(depth);
  std::array<double, kFields> average{};
  for (size_t i = 0; i < depth; ++i) {
    if (i % kDocumentsPerClockRead == 0 && deadline.passed()) return false;
    const std::optional<VisibleText> visible = text.read(index.hits[i].file_number, false);
    if (visible) counts[i] = count_terms(*visible, terms, words);
    // Field lengths are averaged over the hits examined, not the whole index. An unreadable
    // document counts with length zero.
    for (int f = 0; f < kFields; ++f) average[f] += static_cast<double>(counts[i].length[f]);
  }
  for (double& a : average) a /= static_cast<double>(depth);
  std::vector<std::pair<double, size_t>> order(depth);
  for (size_t i = 0; i < depth; ++i) order[i] = {bm25f_score(counts[i], stats, average), i};
  // Stable, so hits with equal scores keep their rank order.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<SearchHit> ranked;
  ranked.reserve(index.hits.size());
  for (const auto& [score, i] : order) ranked.push_back(std::move(index.hits[i]));
  // Hits below the examined depth follow unchanged.
  for (size_t i = depth; i < index.hits.size(); ++i) ranked.push_back(std::move(index.hits[i]));
  index.hits = std::move(ranked);
  return true;
}

// An index without a stored text keeps its rank order. Results that ended early are left as they
// are.
void order_results_by_relevance(SearchResults& results,
                                const std::function<std::shared_ptr<const IndexText>(size_t)>& text_of,
                                const std::string& query, Deadline& deadline) {
  if (results.end != SearchEnd::kAnswered) return;
  for (size_t i = 0; i < results.indexes.size(); ++i) {
    const std::shared_ptr<const IndexText> text = text_of(i);
    if (text && !order_by_relevance(results.indexes[i], *text, query, deadline)) {
      // As a search that ends inside an index file: what came after it is unsaid.
      results.indexes.resize(i + 1);
      results.end = SearchEnd::kTimedOut;
      return;
    }
  }
}

SearchEnd search_with_stored_text(SearchContext& ctx, const std::string& query,
                                  const std::vector<std::string>& index_files, int structure_mask) {
  // Each index file's text is opened once, for its phrases and its order.
  std::map<std::string, std::shared_ptr<const IndexText>> texts;
  auto text_of = [&texts](const std::string& index_file) {
    // A failed opening is remembered as null, so it is not tried again.
    auto [it, is_new] = texts.try_emplace(index_file);
    if (is_new) it->second = open_index_text(index_file);
    return it->second;
  };
  ctx.phrases = true;
  ctx.phrase_text = text_of;
  const int wanted = ctx.settings.max_results;
  // Enough hits to order by relevance.
  const int depth = static_cast<int>(kRelevanceDepth);
  // A small limit is raised so that relevance can lift a hit from below it. A limit of zero or
  // less is left alone.
  if (wanted > 0 && wanted < depth) ctx.settings.max_results = depth;
  SearchResults results = collect_search_results(ctx, query, index_files, structure_mask);
  // The caller's own limit is put back before the results are cut and printed.
  ctx.settings.max_results = wanted;
  order_results_by_relevance(
      results, [&](size_t i) { return text_of(results.indexes[i].index_file); }, split_phrases(query).query,
      ctx.deadline);
  // The limit is shared across the index files in order. With 10 wanted and 7 and 8 hits, the
  // first keeps 7 and the second 3. Each list is cut to what is left before the subtraction, so it
  // cannot go below zero.
  if (wanted > 0) {
    size_t left = static_cast<size_t>(wanted);
    for (IndexResults& index : results.indexes) {
      if (index.hits.size() > left) index.hits.resize(left);
      left -= index.hits.size();
    }
  }
  const PropertyStyle style{ctx.settings.delimiter_given, ctx.settings.delimiter};
  print_search_results(results, style, ctx.out, ctx.console);
  // Comes after the printing, so what was found before the unknown property is still given out.
  // Other endings are returned.
  if (results.end == SearchEnd::kUnknownProperty) fatal_error(ending_text(results));
  return results.end;
}

}  // namespace kwest
