// The lookups of one search of one index file. Each distinct word (under one
// meta id) is looked up once, and each distinct wildcard prefix is listed and
// its group evaluated once, into one result set; every later occurrence
// reuses the set and adds to the answer what the first one added: the "a
// word is too common" mark and the "# diag" lines. A wildcard's words are
// looked up as they are listed and kept no longer than their "or" takes, so
// a search holds its result sets, not its expansions. Past the search's
// deadline no lookup reads the index any more: each finds nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "search/deadline.h"
#include "search/query_parser.h"
#include "search/result_sets.h"
#include "search/search_results.h"

namespace kwest {

class StopWordTable;

// What the lookups read from the index file being searched.
class IndexWords {
 public:
  virtual ~IndexWords() = default;
  // The word's locations under the meta id as entries, in stored order;
  // none when the index lacks the word.
  virtual std::vector<ResultEntry> find_word(const std::string& word, int meta_id) = 0;
  // The index's words that begin with the prefix, in stored order, one per
  // call (first: the first call); nullopt when there are no more. The word
  // last listed is found again without a search; with remember, every word
  // listed since the first call is.
  virtual std::optional<std::string> next_word_with_prefix(const std::string& prefix, bool first, bool remember) = 0;
  // The path that a "# diag" line shows for the file.
  virtual std::string diag_path(int32_t file_number) = 0;
  // The index's own id for a meta name (kNoMetaName: none).
  virtual int metaname_id(const std::string& name) = 0;
  virtual int file_count() const = 0;
};

// What the occurrences of words and wildcards add to the answer besides
// their sets. Blocks of "# diag" lines are shared by the occurrences that
// repeat them.
struct LookupEffects {
  bool too_common = false;
  std::vector<std::shared_ptr<const DiagLines>> diag;
};

class QueryLookups : public QueryOperands {
 public:
  // stemming: query words are stemmed as the index's words were;
  // diagnostics: each location found makes a "# diag" line; deadline (none
  // when null): looked at before each lookup.
  QueryLookups(IndexWords& words, const StopWordTable& stop_words, bool stemming, bool diagnostics,
               Deadline* deadline = nullptr)
      : words_(words), stop_words_(stop_words), stemming_(stemming), diagnostics_(diagnostics), deadline_(deadline) {}

  ResultSet search_word(ResultSet result, Operator op, const std::string& token, int meta_id, int n) override;
  ResultSet complement(ResultSet& operand) override { return not_results(operand, words_.file_count()); }
  int metaname_id(const std::string& name) override { return words_.metaname_id(name); }
  WildcardMeaning wildcard(const std::string& prefix, int meta_id) override;

  // What the evaluation so far added to the answer.
  LookupEffects& effects() { return effects_; }

 private:
  struct Word {
    FrozenSet set;
    std::shared_ptr<const DiagLines> diag;  // null when there is nothing to show
  };
  struct Wildcard {
    WildcardMeaning::Kind kind = WildcardMeaning::Kind::kNoWords;
    FrozenSet group;        // kGroup
    LookupEffects effects;  // kGroup: what each occurrence adds
    TokenList tokens;       // kTokens: the expansion, read in place
  };

  const Word& lookup(const std::string& word, int meta_id);
  bool past_deadline() { return deadline_ && deadline_->passed(); }
  void resolve(Wildcard& wildcard, const std::string& prefix, int meta_id);
  class ExpansionScope;
  // An expansion whose words include operators or parentheses: evaluated
  // from its tokens as the query language reads them.
  void resolve_from_tokens(Wildcard& wildcard, const std::string& prefix, int meta_id, ExpansionScope& scope);
  void keep_group(Wildcard& wildcard, ResultSet group, const LookupEffects& effects);

  IndexWords& words_;
  const StopWordTable& stop_words_;
  const bool stemming_;
  const bool diagnostics_;
  Deadline* const deadline_;
  std::unordered_map<std::string, Word> words_found_;    // by meta id and word
  bool keep_words_ = true;                               // false while an expansion is evaluated
  Word passing_;                                         // a word looked up and not kept
  std::unordered_map<std::string, Wildcard> wildcards_;  // by meta id and prefix
  LookupEffects effects_;
  LookupEffects* target_ = &effects_;  // where effects go: the answer's, or a group's being evaluated
};

}  // namespace kwest
