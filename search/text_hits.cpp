#include "search/text_hits.h"

#include <sys/stat.h>

#include <algorithm>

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

std::shared_ptr<IndexText> open_index_text(const std::string& index_file) {
  const std::string stamp = index_text_stamp(index_file);
  IndexReader index;
  if (!index.open(index_file) || !index.check_format()) return nullptr;
  index.read_offsets_table();
  MetaNames names;
  index.read_meta_names(names);
  const std::string identity = text_identity_of(names);
  if (identity.empty()) return nullptr;
  auto text = std::make_shared<IndexText>();
  if (!text->reader.open(stored_text_path(index_file), identity)) return nullptr;
  // A text with another number of documents than the index is no text of it.
  if (text->reader.documents() != index.count_files()) return nullptr;
  text->profile = profile_of(names);
  text->stamp = stamp;
  return text;
}

std::optional<VisibleText> IndexText::read(int32_t file_number, bool with_body) const {
  if (file_number <= 0) return std::nullopt;
  return reader.read(file_number_position(file_number) - 1, with_body);
}

const Settings& text_settings() {
  static const Settings settings = [] {
    Settings s;
    s.unicode_text = true;
    return s;
  }();
  return settings;
}

void refine_hits(IndexResults& index, const IndexText& text, const std::string& query,
                 const std::vector<std::vector<std::string>>& phrases, bool by_relevance) {
  UnicodeWords words(text_settings(), text.profile);
  if (!phrases.empty()) {
    PhraseMatcher matcher(phrases, words);
    std::vector<SearchHit> kept;
    const size_t checks = std::min(index.hits.size(), kPhraseChecks);
    for (size_t i = 0; i < checks; ++i) {
      const std::optional<VisibleText> visible = text.read(index.hits[i].file_number);
      if (visible && matcher.matches(*visible)) kept.push_back(std::move(index.hits[i]));
    }
    index.hits = std::move(kept);
    index.total = static_cast<int64_t>(index.hits.size());
    if (index.total == 0 && index.outcome == IndexOutcome::kHits) index.outcome = IndexOutcome::kNoResults;
  }
  if (!by_relevance || index.hits.size() < 2) return;
  const std::vector<QueryTerm> terms = ranking_terms(query, text_settings(), text.profile);
  if (terms.empty()) return;
  const TermStatistics stats = term_statistics(index.index_file, terms);
  const size_t depth = std::min(index.hits.size(), kRelevanceDepth);
  std::vector<FieldCounts> counts(depth);
  std::array<double, kFields> average{};
  for (size_t i = 0; i < depth; ++i) {
    const std::optional<VisibleText> visible = text.read(index.hits[i].file_number, false);
    if (visible) counts[i] = count_terms(*visible, terms, words);
    for (int f = 0; f < kFields; ++f) average[f] += static_cast<double>(counts[i].length[f]);
  }
  for (double& a : average) a /= static_cast<double>(depth);
  std::vector<std::pair<double, size_t>> order(depth);
  for (size_t i = 0; i < depth; ++i) order[i] = {bm25f_score(counts[i], stats, average), i};
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<SearchHit> ranked;
  ranked.reserve(index.hits.size());
  for (const auto& [score, i] : order) ranked.push_back(std::move(index.hits[i]));
  for (size_t i = depth; i < index.hits.size(); ++i) ranked.push_back(std::move(index.hits[i]));
  index.hits = std::move(ranked);
}

SearchEnd search_with_stored_text(SearchContext& ctx, const std::string& query,
                                  const std::vector<std::string>& index_files, int structure_mask) {
  const PhraseQuery phrases = split_phrases(query);
  const int wanted = ctx.settings.max_results;
  // Enough hits to test the phrases on and to order by relevance.
  const int depth = static_cast<int>(phrases.phrases.empty() ? kRelevanceDepth : kPhraseChecks);
  if (wanted > 0 && wanted < depth) ctx.settings.max_results = depth;
  SearchResults results = collect_search_results(ctx, phrases.query, index_files, structure_mask);
  ctx.settings.max_results = wanted;
  if (results.end == SearchEnd::kAnswered) {
    for (IndexResults& index : results.indexes) {
      if (const std::shared_ptr<IndexText> text = open_index_text(index.index_file))
        refine_hits(index, *text, phrases.query,
                    phrases.testable ? phrases.phrases : std::vector<std::vector<std::string>>{}, true);
    }
  }
  if (wanted > 0) {
    size_t left = static_cast<size_t>(wanted);
    for (IndexResults& index : results.indexes) {
      if (index.hits.size() > left) index.hits.resize(left);
      left -= index.hits.size();
    }
  }
  const PropertyStyle style{ctx.settings.delimiter_given, ctx.settings.delimiter};
  print_search_results(results, style, ctx.out, ctx.console);
  if (results.end == SearchEnd::kUnknownProperty) fatal_error(ending_text(results));
  return results.end;
}

}  // namespace kwest
