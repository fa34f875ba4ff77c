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
  Word* found = nullptr;
  if (keep_words_) {
    auto [it, is_new] = words_found_.try_emplace(key_of(meta_id, word));
    if (!is_new || past_deadline()) return it->second;
    found = &it->second;
  } else {
    // A word of an expansion: a word kept already serves, any other is read
    // for its "or" alone.
    if (auto it = words_found_.find(key_of(meta_id, word)); it != words_found_.end()) return it->second;
    passing_ = Word{};
    if (past_deadline()) return passing_;
    found = &passing_;
  }
  std::vector<ResultEntry> entries = words_.find_word(word, meta_id);
  if (diagnostics_ && !entries.empty()) {
    // As printf's %s shows them: each part up to its first 0x00.
    const std::string shown_word = word.c_str();
    auto lines = std::make_shared<DiagLines>();
    for (const ResultEntry& e : entries) {
      const std::string path = words_.diag_path(e.file_number);
      lines->push_back("# diag\t" + std::string(path.c_str()) + "\t" + shown_word + "\t" + std::to_string(e.rank));
    }
    found->diag = std::move(lines);
  }
  found->set = FrozenSet(ResultSet(std::move(entries)));
  return *found;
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

namespace {

// A word that the expansion's tokens read as more than a word.
bool joins_or_groups(const std::string& word) { return word == "(" || word == ")" || is_operator(word); }

}  // namespace

// While an expansion is evaluated its effects go to a place of their own and
// its words are not kept; both end with the scope, however it ends.
class QueryLookups::ExpansionScope {
 public:
  explicit ExpansionScope(QueryLookups& lookups) : lookups_(lookups), outer_(lookups.target_) {
    lookups_.target_ = &effects;
    lookups_.keep_words_ = false;
  }
  ~ExpansionScope() {
    lookups_.target_ = outer_;
    lookups_.keep_words_ = true;
  }
  ExpansionScope(const ExpansionScope&) = delete;
  ExpansionScope& operator=(const ExpansionScope&) = delete;

  LookupEffects effects;

 private:
  QueryLookups& lookups_;
  LookupEffects* outer_;
};

void QueryLookups::resolve(Wildcard& w, const std::string& prefix, int meta_id) {
  if (past_deadline()) return;  // kNoWords
  // "( w1 or w2 ... )" of plain words is the "or" of each word in turn into
  // the group so far: each word is looked up as it is listed.
  ExpansionScope scope(*this);
  ResultSet group;
  bool listed = false;
  for (auto word = words_.next_word_with_prefix(prefix, true, false); word;
       word = words_.next_word_with_prefix(prefix, false, false)) {
    if (joins_or_groups(*word)) {
      scope.effects = LookupEffects{};
      resolve_from_tokens(w, prefix, meta_id, scope);
      return;
    }
    listed = true;
    group = search_word(std::move(group), Operator::kOr, *word, meta_id, 0);
  }
  if (listed) keep_group(w, std::move(group), scope.effects);  // else kNoWords
}

void QueryLookups::resolve_from_tokens(Wildcard& w, const std::string& prefix, int meta_id, ExpansionScope& scope) {
  TokenList tokens{"("};
  for (auto word = words_.next_word_with_prefix(prefix, true, true); word;
       word = words_.next_word_with_prefix(prefix, false, true)) {
    if (tokens.size() > 1) tokens.emplace_back("or");
    tokens.push_back(std::move(*word));
  }
  if (tokens.size() == 1) return;  // kNoWords: the deadline cut the listing short
  tokens.emplace_back(")");
  // The group is evaluated once, with its effects kept aside; its occurrences
  // then add them. A group that does not end at its own ")" is read in place
  // at every occurrence instead.
  std::optional<ResultSet> group = evaluate_expansion(tokens, *this, meta_id);
  if (!group) {
    w.kind = WildcardMeaning::Kind::kTokens;
    w.tokens = std::move(tokens);
    return;
  }
  keep_group(w, std::move(*group), scope.effects);
}

void QueryLookups::keep_group(Wildcard& w, ResultSet group, const LookupEffects& effects) {
  w.kind = WildcardMeaning::Kind::kGroup;
  w.group = FrozenSet(std::move(group));
  w.effects.too_common = effects.too_common;
  if (effects.diag.empty()) return;
  // One block for the whole group, so that each occurrence adds one.
  auto lines = std::make_shared<DiagLines>();
  for (const auto& block : effects.diag) lines->insert(lines->end(), block->begin(), block->end());
  w.effects.diag.push_back(std::move(lines));
}

}  // namespace kwest
