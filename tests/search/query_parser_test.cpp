/*
 * Checks the steps that take a query from text to a result set: cutting it into tokens, dropping
 * stop words, putting the operands of prefix operators in parentheses, and evaluating the list.
 * The evaluation runs against a small in-memory index that combines sets with the real set
 * operations. It also records each word lookup, so the tests can check the operator, count and
 * meta id passed as well as the resulting ranks.
 */
#include "search/query_parser.h"

#include <gtest/gtest.h>

#include <map>

#include "config/stop_words.h"

namespace kwest {
namespace {

std::string join(const TokenList& tokens) {
  std::string text;
  for (const std::string& t : tokens) text += (text.empty() ? "" : " ") + t;
  return text;
}

TokenList split(const std::string& text) { return tokenize_query(text, 40); }

// Parentheses and "=" are tokens even without spaces around them, a backslash keeps "=" inside the
// word, and a newline ends the query.
TEST(TokenizeQuery, Table) {
  const struct {
    const char* query;
    const char* tokens;
  } cases[] = {
      {"Apple AND (Pie or TART)", "apple and ( pie or tart )"},
      {"x=y", "x = y"},
      {"x\\=y", "x=y"},
      {"=y", "= y"},
      {"a \t b\rc", "a b c"},
      {"first\nsecond", "first"},
      {"(a)b", "( a ) b"},
      {"   ", ""},
      {"\xC9T\xE9", "\xC9t\xE9"},  // only A to Z fold
  };
  for (const auto& c : cases) EXPECT_EQ(join(split(c.query)), c.tokens) << c.query;
  EXPECT_EQ(split(std::string(1500, 'w'))[0].size(), kMaxQueryToken);
}

// Operators stay even when the stop word table lists them, as dropping one would change how its
// neighbours combine.
TEST(RemoveStopWords, KeepsOperators) {
  StopWordTable stop;
  for (const char* w : {"the", "and", "not"}) stop.add(w);
  EXPECT_EQ(join(remove_stop_words(split("The Apple AND pie not the"), stop)), "apple and pie not");
}

// The operand is one word or a whole parenthesised group, so "not red green" leaves green outside.
// Two prefix operators in a row get two opening parentheses but one closing one; the evaluation
// accepts a group still open at the end.
TEST(GroupPrefixOperators, Table) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"not red green", "( not red ) green"},
      {"red not ( green or blue ) pink", "red ( not ( green or blue ) ) pink"},
      {"title = web", "( title = web )"},
      {"title = ( red green ) blue", "( title = ( red green ) ) blue"},
      {"title = not red", "( title = ( not red )"},
      {"not not a", "( not ( not a )"},
      {"= a", "= ( a )"},
  };
  for (const auto& c : cases) EXPECT_EQ(join(group_prefix_operators(split(c.in))), c.out) << c.in;
}

// Words with fixed sets per meta id, combined as the search combines them.
class FakeIndex : public QueryOperands {
 public:
  // Keyed by word and meta id; id 1 is what the parser passes for a word without a meta name.
  std::map<std::pair<std::string, int>, std::vector<ResultEntry>> words;
  std::map<std::string, int> meta_names;
  std::vector<std::string> calls;

  ResultSet search_word(ResultSet result, Operator op, const std::string& word, int meta, int n) override {
    const bool is_and = op == Operator::kAnd;
    calls.push_back(word + (is_and ? " and" : " or") + " n=" + std::to_string(n) + " meta=" + std::to_string(meta));
    // The subscript adds an empty set for an unknown word, so such a word matches no file.
    ResultSet entries(words[{word, meta}]);
    if (is_and) return and_results(result, entries, n);
    return or_results(std::move(result), std::move(entries));
  }
  ResultSet complement(ResultSet& operand) override { return not_results(operand, 3); }
  int metaname_id(const std::string& name) override {
    auto it = meta_names.find(name);
    return it == meta_names.end() ? kNoMetaName : it->second;
  }
  WildcardMeaning wildcard(const std::string&, int) override { return WildcardMeaning{}; }
};

// Clears the calls first, so they belong to the last query alone. Grouping must precede parsing,
// as it sets how far "not" and "=" reach.
std::string evaluate(FakeIndex& index, const std::string& query) {
  index.calls.clear();
  ResultSet result = parse_query(group_prefix_operators(split(query)), index);
  return result.describe();
}

TEST(ParseQuery, EvaluatesLeftToRightWithoutPrecedence) {
  FakeIndex index;
  index.words[{"red", 1}] = {{1, 30, 9}, {2, 6, 1}};
  index.words[{"green", 1}] = {{1, 11, 3}, {3, 4, 1}};
  index.words[{"blue", 1}] = {{1, 5, 9}, {3, 9, 1}};
  index.words[{"web", 2}] = {{2, 50, 1}};
  index.meta_names["title"] = 2;

  // Only file 1 is in all three sets: (30 + 11) / 2 gives 20, then (20 * 2 + 5) / 3 gives 15, and
  // the bits 9 & 3 & 9 leave 1.
  EXPECT_EQ(evaluate(index, "red green blue"), "1:15:1\n");
  EXPECT_EQ(index.calls,
            (std::vector<std::string>{"red or n=0 meta=1", "green and n=1 meta=1", "blue and n=2 meta=1"}));
  EXPECT_EQ(evaluate(index, "red and green and blue"), "1:15:1\n");
  // After "or" the count is 1 again: file 1 has 30 + 11 = 41, then (41 + 5) / 2 = 23.
  EXPECT_EQ(evaluate(index, "red or green blue"), "1:23:9\n3:6:1\n");  // (red or green) and blue
  EXPECT_EQ(evaluate(index, "and red"), "");
  EXPECT_EQ(evaluate(index, "or red"), evaluate(index, "red"));
  EXPECT_EQ(evaluate(index, "red and"), evaluate(index, "red"));
  EXPECT_EQ(evaluate(index, "not red"), "3:1000:127\n");
  EXPECT_EQ(evaluate(index, "not not red"), "1:1000:127\n2:1000:127\n");
  EXPECT_EQ(evaluate(index, "(red or green"), evaluate(index, "red or green"));
  // A ")" without a partner ends the evaluation, so green is not used.
  EXPECT_EQ(evaluate(index, "red ) green"), evaluate(index, "red"));
  EXPECT_EQ(evaluate(index, "title=web"), "2:50:1\n");
  EXPECT_EQ(index.calls, (std::vector<std::string>{"web or n=0 meta=2"}));
  // After a qualified operand the level goes on without the meta name.
  EXPECT_EQ(evaluate(index, "title=web or red"), "1:30:9\n2:56:1\n");
  EXPECT_EQ(evaluate(index, ""), "");
  EXPECT_THROW(evaluate(index, "author = ann"), UnknownMetaName);
}

TEST(ParseQuery, DeepNestingNeedsNoStack) {
  FakeIndex index;
  index.words[{"red", 1}] = {{1, 30, 9}};
  std::string query;
  for (int i = 0; i < 200000; ++i) query += "not ";
  query += "red";
  // An even number of complements leads back to the file of red, but with the rank and structure
  // of a complement.
  EXPECT_EQ(evaluate(index, query), "1:1000:127\n");
}

}  // namespace
}  // namespace kwest
