#include "search/query_lookups.h"

#include "config/stop_words.h"
#include "text/stemmer.h"

namespace kwest {
namespace {

// A key of the caches: the meta id's bytes, then the text.
std::string key_of(int meta_id, const std::string& text) {
  std::string key(reinterpret_cast<const char*>(&meta_id), sizeof meta_id);
  key += text;
  return key;
}

void add_effects(LookupEffects& to, const LookupEffects& from) {
  to.too_common = to.too_common || from.too_common;
  to.diag.insert(to.diag.end(), from.diag.begin(), from.diag.end());
}

}  // namespace

ResultSet QueryLookups::search_word(ResultSet result, Operator op, const std::string& token, int meta_id, int n) {
  std::string word = token;
  if (stemming_) stem_word(word);
  if (stop_words_.contains(word) && !is_operator(word)) {
    // A stop word joined by "or" to something found adds nothing; anywhere
    // else it marks the answer, and is still looked up.
    if (op == Operator::kOr && !result.empty()) return result;
    target_->too_common = true;
  }
  const Word& found = lookup(word, meta_id);
  if (found.diag) target_->diag.push_back(found.diag);
  if (op == Operator::kAnd) return and_results(result, found.set, n);
  return or_results(std::move(result), found.set.copy());
}

const QueryLookups::Word& QueryLookups::lookup(const std::string& word, int meta_id) {
  auto [it, is_new] = words_found_.try_emplace(key_of(meta_id, word));
  if (!is_new || past_deadline()) return it->second;
  std::vector<ResultEntry> entries = words_.find_word(word, meta_id);
  if (diagnostics_ && !entries.empty()) {
    // As printf's %s shows them: each part up to its first 0x00.
    const std::string shown_word = word.c_str();
    auto lines = std::make_shared<DiagLines>();
    for (const ResultEntry& e : entries) {
      const std::string path = words_.diag_path(e.file_number);
      lines->push_back("# diag\t" + std::string(path.c_str()) + "\t" + shown_word + "\t" + std::to_string(e.rank));
    }
    it->second.diag = std::move(lines);
  }
  it->second.set = FrozenSet(ResultSet(std::move(entries)));
  return it->second;
}

WildcardMeaning QueryLookups::wildcard(const std::string& prefix, int meta_id) {
  auto [it, is_new] = wildcards_.try_emplace(key_of(meta_id, prefix));
  Wildcard& w = it->second;
  if (is_new) resolve(w, prefix, meta_id);
  WildcardMeaning meaning;
  meaning.kind = w.kind;
  if (w.kind == WildcardMeaning::Kind::kGroup) {
    add_effects(*target_, w.effects);
    meaning.group = &w.group;
  } else if (w.kind == WildcardMeaning::Kind::kTokens) {
    meaning.tokens = &w.tokens;
  }
  return meaning;
}

void QueryLookups::resolve(Wildcard& w, const std::string& prefix, int meta_id) {
  if (past_deadline()) return;  // kNoWords
  TokenList tokens{"("};
  for (auto word = words_.next_word_with_prefix(prefix, true); word;
       word = words_.next_word_with_prefix(prefix, false)) {
    if (tokens.size() > 1) tokens.emplace_back("or");
    tokens.push_back(std::move(*word));
  }
  if (tokens.size() == 1) return;  // kNoWords
  tokens.emplace_back(")");
  // The group is evaluated once, with its effects kept aside; its occurrences
  // then add them. A group that does not end at its own ")" is read in place
  // at every occurrence instead.
  LookupEffects group_effects;
  LookupEffects* outer = target_;
  target_ = &group_effects;
  std::optional<ResultSet> group = evaluate_expansion(tokens, *this, meta_id);
  target_ = outer;
  if (!group) {
    w.kind = WildcardMeaning::Kind::kTokens;
    w.tokens = std::move(tokens);
    return;
  }
  w.kind = WildcardMeaning::Kind::kGroup;
  w.group = FrozenSet(std::move(*group));
  w.effects.too_common = group_effects.too_common;
  if (group_effects.diag.empty()) return;
  // One block for the whole group, so that each occurrence adds one.
  auto lines = std::make_shared<DiagLines>();
  for (const auto& block : group_effects.diag) lines->insert(lines->end(), block->begin(), block->end());
  w.effects.diag.push_back(std::move(lines));
}

}  // namespace kwest
