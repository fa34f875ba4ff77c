// The query language: a query string becomes a list of tokens (words, "and",
// "or", "not", "(", ")", "="), stop words are dropped, the reach of "not" and
// of meta-name qualifiers is made explicit with parentheses, and the tokens
// are evaluated strictly from left to right: no precedence between "and" and
// "or", an implicit "and" between adjacent operands. A prefix wildcard stands
// for "( w1 or w2 ... )" of the index's words with its prefix; the operands
// may give that group's result as one set.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/meta_names.h"
#include "search/result_sets.h"

namespace kwest {

class StopWordTable;

using TokenList = std::vector<std::string>;

// The word that a wildcard without expansions becomes.
inline constexpr const char* kNoWord = "thisisnotaword";

// A query holds at most this many bytes: the words of -w and a search
// page's query are cut to it.
constexpr size_t kMaxQuery = 1999;
// Words hold at most this many bytes; longer ones are cut.
constexpr size_t kMaxQueryToken = 999;

// The operators of the query language; kNone for every other token.
enum class Operator { kNone, kAnd, kOr, kNot };

Operator operator_of(std::string_view token);
inline bool is_operator(std::string_view token) { return operator_of(token) != Operator::kNone; }

// Splits the query at blanks, '(' , ')' and '=' (a backslash before '=' makes
// it part of the word), up to its end or first newline. Words are folded to
// lower case and their character entities converted.
TokenList tokenize_query(std::string_view query, int max_word_limit);

// Drops every token that is a stop word, except the operators.
TokenList remove_stop_words(const TokenList& tokens, const StopWordTable& stop_words);

// A query whose quotes make phrases (kwest-web, kwestix -P) holds each phrase
// of two words or more as a group opened by this token, which carries the
// phrase's words as typed: a 0x00 byte, then the words, each after one blank
// but the first. The query language's own tokens hold no 0x00.
std::string phrase_opening(const std::vector<std::string>& words);
inline bool is_phrase_opening(std::string_view token) { return !token.empty() && token[0] == '\0'; }
// The words that a phrase's opening carries.
std::vector<std::string> phrase_words(std::string_view opening);

// Puts "( not operand )" and "( name = operand )" in parentheses. With
// phrases, a phrase's opening counts as a "(".
TokenList group_prefix_operators(const TokenList& tokens, bool phrases = false);

// A word holding '*' (not at its start) is a wildcard: it stands for the
// index's words that begin with the text before the '*', as
// "( w1 or w2 ... )", or for kNoWord when there are none.
bool is_wildcard(std::string_view token);
std::string wildcard_prefix(std::string_view token);

// What a wildcard stands for in the index being searched.
struct WildcardMeaning {
  enum class Kind {
    kNoWords,  // the word kNoWord
    kGroup,    // a group whose result is `group`
    kTokens,   // the tokens of its expansion, read in place (their group does
               // not end at its own ")")
  };
  Kind kind = Kind::kNoWords;
  const FrozenSet* group = nullptr;
  const TokenList* tokens = nullptr;  // "(" w1 "or" w2 ... ")"
};

// What evaluating a query needs from the index being searched.
class QueryOperands {
 public:
  virtual ~QueryOperands() = default;
  // Looks the word up under the meta id and combines it with the result by
  // op, kAnd (with the and-run count n) or kOr.
  virtual ResultSet search_word(ResultSet result, Operator op, const std::string& word, int meta_id, int n) = 0;
  virtual ResultSet complement(ResultSet& operand) = 0;
  // The id of a meta name, kNoMetaName when the index has none of that name.
  virtual int metaname_id(const std::string& name) = 0;
  // What a wildcard with this prefix stands for under the meta id; asked once
  // for each occurrence that the evaluation reaches.
  virtual WildcardMeaning wildcard(const std::string& prefix, int meta_id) = 0;
  // The hits of a phrase whose words' group found `words`: those that hold
  // it. negated: the phrase stands under an odd number of "not"s. Without a
  // text to find phrases in, the group's hits.
  virtual ResultSet phrase(ResultSet words, std::string_view opening, bool negated) {
    (void)opening;
    (void)negated;
    return words;
  }
};

// A meta-name qualifier names a meta name that the index lacks: the search
// ends with its own message.
class UnknownMetaName : public std::runtime_error {
 public:
  explicit UnknownMetaName(const std::string& name) : std::runtime_error(name) {}
};

// Evaluates the grouped tokens. A surplus ")" ends the evaluation; a missing
// one is supplied by the end of the list. With phrases, a phrase's group
// ends at its ")" as any group does, and gives what operands.phrase keeps.
ResultSet parse_query(const TokenList& tokens, QueryOperands& operands, bool phrases = false);

// Evaluates the tokens of a wildcard's expansion, "(" w1 "or" w2 ... ")", as
// the group that they open under the meta id; nullopt when that group does
// not end exactly at the final ")" (a stored word "not" or ")" can make it
// reach past it or end early), or when a qualifier names an unknown meta name.
std::optional<ResultSet> evaluate_expansion(const TokenList& expansion, QueryOperands& operands, int meta_id);

}  // namespace kwest
