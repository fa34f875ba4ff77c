// The lookups of one search against the literal evaluation that they stand
// for: every wildcard expanded into "( w1 or w2 ... )" and every occurrence
// of a word looked up anew. Both read the same small index of words.
#include "search/query_lookups.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "config/stop_words.h"
#include "text/stemmer.h"

namespace kwest {
namespace {

struct FakeLocation {
  int32_t file = 0, rank = 0, structure = 0, meta = kNoMetaName;
};

// The index's words in stored order, each with its locations; counts how
// often each is read.
class FakeWords : public IndexWords {
 public:
  std::map<std::string, std::vector<FakeLocation>> words;
  std::map<std::string, int> meta_names;
  int files = 6;
  int finds = 0, listings = 0;

  std::vector<ResultEntry> find_word(const std::string& word, int meta_id) override {
    ++finds;
    std::vector<ResultEntry> found;
    auto it = words.find(word);
    if (it == words.end()) return found;
    for (const FakeLocation& l : it->second)
      if (l.meta == meta_id) found.push_back(ResultEntry{l.file, l.rank, l.structure});
    return found;
  }
  std::optional<std::string> next_word_with_prefix(const std::string& prefix, bool first, bool) override {
    if (first) {
      ++listings;
      listing_ = words.lower_bound(prefix);
    }
    if (listing_ == words.end() || listing_->first.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return (listing_++)->first;
  }
  std::string diag_path(int32_t file_number) override { return "f/" + std::to_string(file_number); }
  int metaname_id(const std::string& name) override {
    auto it = meta_names.find(name);
    return it == meta_names.end() ? kNoMetaName : it->second;
  }
  int file_count() const override { return files; }

 private:
  std::map<std::string, std::vector<FakeLocation>>::const_iterator listing_;
};

// The literal evaluation: each wildcard replaced by its expansion before the
// evaluation, or by kNoWord when nothing matches the text before its '*'.
TokenList expand_wildcards(const TokenList& tokens, IndexWords& words) {
  TokenList out;
  for (const std::string& t : tokens) {
    if (!is_wildcard(t)) {
      out.push_back(t);
      continue;
    }
    const std::string prefix = wildcard_prefix(t);
    std::optional<std::string> word = words.next_word_with_prefix(prefix, true, false);
    if (!word) {
      out.emplace_back(kNoWord);
      continue;
    }
    out.emplace_back("(");
    out.push_back(std::move(*word));
    while ((word = words.next_word_with_prefix(prefix, false, false))) {
      out.emplace_back("or");
      out.push_back(std::move(*word));
    }
    out.emplace_back(")");
  }
  return out;
}

// ... and every occurrence of a word looked up, its "# diag" lines made, as
// it comes.
class LiteralOperands : public QueryOperands {
 public:
  LiteralOperands(IndexWords& words, const StopWordTable& stop_words, bool stemming)
      : words_(words), stop_words_(stop_words), stemming_(stemming) {}
  bool too_common = false;
  DiagLines diag;

  ResultSet search_word(ResultSet result, Operator op, const std::string& token, int meta_id, int n) override {
    std::string word = token;
    if (stemming_) stem_word(word);
    if (stop_words_.contains(word) && !is_operator(word)) {
      if (op == Operator::kOr && !result.empty()) return result;
      too_common = true;
    }
    ResultSet entries(words_.find_word(word, meta_id));
    for (const ResultEntry& e : entries.entries())
      diag.push_back("# diag\t" + words_.diag_path(e.file_number) + "\t" + word + "\t" + std::to_string(e.rank));
    if (op == Operator::kAnd) return and_results(result, entries, n);
    return or_results(std::move(result), std::move(entries));
  }
  ResultSet complement(ResultSet& operand) override { return not_results(operand, words_.file_count()); }
  int metaname_id(const std::string& name) override { return words_.metaname_id(name); }
  WildcardMeaning wildcard(const std::string& prefix, int) override {
    ADD_FAILURE() << "a literal list holds no wildcard: " << prefix;
    return WildcardMeaning{};
  }

 private:
  IndexWords& words_;
  const StopWordTable& stop_words_;
  bool stemming_;
};

// An evaluation's outcome as text: its set, its mark, its diagnostics, or
// the unknown meta name that ended it.
std::string outcome(ResultSet result, bool too_common, const DiagLines& diag) {
  std::string text = result.describe() + (too_common ? "too common\n" : "");
  for (const std::string& line : diag) text += line + "\n";
  return text;
}

std::string literal_outcome(const TokenList& grouped, FakeWords& words, const StopWordTable& stop, bool stemming) {
  LiteralOperands literal(words, stop, stemming);
  try {
    ResultSet result = parse_query(expand_wildcards(grouped, words), literal);
    return outcome(std::move(result), literal.too_common, literal.diag);
  } catch (const UnknownMetaName& unknown) {
    return std::string("unknown meta name ") + unknown.what();
  }
}

std::string looked_up_outcome(const TokenList& grouped, FakeWords& words, const StopWordTable& stop, bool stemming) {
  QueryLookups lookups(words, stop, stemming, true);
  try {
    ResultSet result = parse_query(grouped, lookups);
    DiagLines diag;
    for (const auto& block : lookups.effects().diag) diag.insert(diag.end(), block->begin(), block->end());
    return outcome(std::move(result), lookups.effects().too_common, diag);
  } catch (const UnknownMetaName& unknown) {
    return std::string("unknown meta name ") + unknown.what();
  }
}

FakeWords small_index() {
  FakeWords w;
  w.words = {
      {"and", {{1, 5, 1}, {3, 2, 9}}},
      {"android", {{2, 7, 1}, {3, 4, 1}}},
      {"apple", {{1, 40, 9}, {2, 10, 3}, {4, 6, 1, 2}}},
      {"apply", {{4, 12, 1}, {5, 3, 1}}},
      {"no", {{6, 9, 1}}},
      {"not", {{1, 1, 1}, {5, 8, 1}}},
      {"or", {{2, 2, 1}}},
      {"orange", {{3, 11, 1}, {6, 5, 1, 2}}},
      {"pear", {{5, 30, 1}, {6, 2, 1}, {2, 9, 1, 2}}},
      {"pie", {{1, 3, 1}, {5, 6, 3}}},
      {"the", {{1, 2, 1}, {2, 2, 1}}},
  };
  w.meta_names = {{"title", 2}};
  return w;
}

TEST(QueryLookups, WhatAWildcardStandsFor) {
  FakeWords words = small_index();
  StopWordTable stop;
  QueryLookups lookups(words, stop, false, false);
  EXPECT_EQ(lookups.wildcard("zz", kNoMetaName).kind, WildcardMeaning::Kind::kNoWords);
  WildcardMeaning apples = lookups.wildcard("app", kNoMetaName);
  ASSERT_EQ(apples.kind, WildcardMeaning::Kind::kGroup);
  EXPECT_EQ(apples.group->copy().describe(), "1:40:9\n2:10:3\n4:12:1\n5:3:1\n");
  // Under a meta name the same prefix is a group of its own.
  EXPECT_EQ(lookups.wildcard("app", 2).group->copy().describe(), "4:6:1\n");
  // "no or not )": the stored word "not" takes the ")" as its operand, so the
  // group reaches past its end and is read in place.
  WildcardMeaning no = lookups.wildcard("no", kNoMetaName);
  ASSERT_EQ(no.kind, WildcardMeaning::Kind::kTokens);
  EXPECT_EQ(*no.tokens, (TokenList{"(", "no", "or", "not", ")"}));
  // "and" inside a group joins its neighbours, and the group still ends at its own ")".
  EXPECT_EQ(lookups.wildcard("an", kNoMetaName).kind, WildcardMeaning::Kind::kGroup);
}

TEST(QueryLookups, EachWordAndPrefixIsReadOnce) {
  FakeWords words = small_index();
  StopWordTable stop;
  std::string query;
  for (int i = 0; i < 300; ++i) query += "ap* pear ";
  const TokenList grouped = group_prefix_operators(tokenize_query(query, 40));
  QueryLookups lookups(words, stop, false, true);
  parse_query(grouped, lookups);
  EXPECT_EQ(words.listings, 1);
  EXPECT_EQ(words.finds, 3);  // apple, apply, pear
  // One block per occurrence, shared, rather than one copy per occurrence.
  EXPECT_EQ(lookups.effects().diag.size(), 600u);
  EXPECT_EQ(lookups.effects().diag[0].get(), lookups.effects().diag[2].get());
  EXPECT_EQ(looked_up_outcome(grouped, words, stop, false), literal_outcome(grouped, words, stop, false));
}

// The words of an expansion are read for its group alone: a search holds the
// group's set, not one per word, so the word named on its own after the
// wildcard is read again.
TEST(QueryLookups, AnExpansionKeepsItsGroupAndNotItsWords) {
  FakeWords words = small_index();
  StopWordTable stop;
  const TokenList grouped = group_prefix_operators(tokenize_query("ap* apple ap* apple", 40));
  QueryLookups lookups(words, stop, false, true);
  parse_query(grouped, lookups);
  EXPECT_EQ(words.listings, 1);
  EXPECT_EQ(words.finds, 3);  // apple and apply for the group, apple on its own once
  EXPECT_EQ(looked_up_outcome(grouped, words, stop, false), literal_outcome(grouped, words, stop, false));
}

// Random queries over a small vocabulary, with wildcards, repeats, operators
// among the stored words, meta names and stop words: the lookups give what
// the literal evaluation gives, set, ranks, order, mark and diagnostics.
TEST(QueryLookups, RandomQueriesMatchTheLiteralEvaluation) {
  FakeWords words = small_index();
  StopWordTable stop;
  stop.add("the");
  stop.add("pie");
  const std::vector<std::string> pieces = {
      "apple", "apply", "pear", "pie", "the", "or", "and",     "not",         "(",      ")",    "a*",   "ap*", "an*",
      "no*",   "o*",    "p*x",  "zz*", "*a",  "t*", "title =", "title = ap*", "nosuch", "ora*", "and*", "n*",  "pea*"};
  std::mt19937 random(20261224);
  for (int round = 0; round < 4000; ++round) {
    std::string query;
    const int length = 1 + static_cast<int>(random() % 14);
    for (int i = 0; i < length; ++i) {
      const std::string& piece = pieces[random() % pieces.size()];
      const int copies = random() % 8 == 0 ? 1 + static_cast<int>(random() % 20) : 1;
      for (int c = 0; c < copies; ++c) query += piece + " ";
    }
    if (random() % 40 == 0) query += "nosuch = pear";
    const bool stemming = random() % 5 == 0;
    const TokenList grouped = group_prefix_operators(remove_stop_words(tokenize_query(query, 40), stop));
    ASSERT_EQ(looked_up_outcome(grouped, words, stop, stemming), literal_outcome(grouped, words, stop, stemming))
        << query;
  }
}

}  // namespace
}  // namespace kwest
