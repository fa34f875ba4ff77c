// Phrases, suggestions and relevance: the search page's use of the stored text
// and of the index's word records.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>

#include "config/meta_names.h"
#include "config/stop_words.h"
#include "core/output.h"
#include "core/structure_flags.h"
#include "counting_clock.h"
#include "search/phrase_query.h"
#include "search/relevance.h"
#include "search/search.h"
#include "search/suggestions.h"
#include "search/text_hits.h"
#include "support.h"

namespace kwest {
namespace {

Settings unicode_settings() {
  Settings s;
  s.unicode_text = true;
  return s;
}

TEST(Phrases, AreSplitOutAndSearchedAsTheirWordsJoinedByAnd) {
  struct Case {
    const char* query;
    const char* engine;
    std::vector<std::vector<std::string>> phrases;
  };
  const Case cases[] = {
      {"\"vacuum full\"", " (vacuum and full) ", {{"vacuum", "full"}}},
      {"a or \"b c\" not d", "a or  (b and c)  not d", {{"b", "c"}}},
      {"\"one\"", " (one) ", {}},
      {"\"\" x", " x", {}},
      {"\"open to the end", " (open and to and the and end) ", {{"open", "to", "the", "end"}}},
      {"\"a or (b)\"", " (a and b) ", {{"a", "or", "b"}}},
      {"a\n\"b c\"", "a", {}},  // a newline outside quotes ends the query
      {"\"a\nb\" c", " (a and b)  c", {{"a", "b"}}},
  };
  for (const Case& c : cases) {
    const PhraseQuery q = split_phrases(c.query);
    EXPECT_EQ(q.query, c.engine) << c.query;
    EXPECT_EQ(q.phrases, c.phrases) << c.query;
  }
}

// The engine's tokens of a query with phrases: the text outside quotes as
// the tokenizer makes it, a phrase as its group opened by its own token.
TEST(Phrases, BecomeGroupsOpenedByAPhraseToken) {
  auto tokens = [](const char* query) {
    return phrase_tokens(query, [](std::string_view text) { return tokenize_query(text, 999); });
  };
  EXPECT_EQ(tokens("\"Vacuum full\" or x"),
            (TokenList{phrase_opening({"Vacuum", "full"}), "vacuum", "and", "full", ")", "or", "x"}));
  EXPECT_EQ(tokens("not \"one\""), (TokenList{"not", "(", "one", ")"}));
  EXPECT_EQ(tokens("(\"a or b\")"), (TokenList{"(", phrase_opening({"a", "or", "b"}), "a", "and", "b", ")", ")"}));
  EXPECT_EQ(phrase_words(phrase_opening({"a", "or", "b"})), (std::vector<std::string>{"a", "or", "b"}));
  // An opening reads as "(" to the grouping of "not" and of meta names.
  EXPECT_EQ(group_prefix_operators(tokens("not \"a b\" c"), true),
            (TokenList{"(", "not", phrase_opening({"a", "b"}), "a", "and", "b", ")", ")", "c"}));
}

TEST(Phrases, MatchWordsInARowWithinOneFieldAsTheIndexMadeThem) {
  const Settings settings = unicode_settings();
  UnicodeWords words(settings, text_profile(settings));
  const VisibleText text{"Routine Vacuuming", "Recovering disk space", "Use VACUUM  FULL, then ANALYZE. Crème brûlée."};
  struct Case {
    std::vector<std::vector<std::string>> phrases;
    bool found;
  };
  const Case cases[] = {
      {{{"vacuum", "full"}}, true},
      {{{"full", "vacuum"}}, false},
      {{{"full", "then", "analyze"}}, true},
      {{{"creme", "BRULEE"}}, true},
      {{{"routine", "vacuuming"}}, true},
      {{{"vacuuming", "recovering"}}, false},
      {{{"disk", "space"}, {"vacuum", "full"}}, true},
      {{{"disk", "space"}, {"vacuum", "analyze"}}, false},
  };
  for (const Case& c : cases) {
    PhraseMatcher matcher(c.phrases, words);
    EXPECT_EQ(matcher.matches(text), c.found) << c.phrases[0][0] << " " << c.phrases[0][1];
  }
  // Phrases of like words, found where they begin after a false start.
  const VisibleText like{"", "", "la la la la lo la la lo lo"};
  EXPECT_TRUE(PhraseMatcher({{"la", "la", "la", "lo"}}, words).matches(like));
  EXPECT_TRUE(PhraseMatcher({{"la", "lo", "lo"}}, words).matches(like));
  EXPECT_FALSE(PhraseMatcher({{"lo", "la", "la", "la"}}, words).matches(like));
}

TEST(Suggestions, EditDistanceIsBoundedAndExact) {
  struct Case {
    const char* a;
    const char* b;
    int distance;
  };
  const Case cases[] = {{"vacum", "vacuum", 1}, {"vacuum", "vacuum", 0}, {"vcauum", "vacuum", 2},
                        {"abc", "xyz", 3},      {"", "ab", 2},           {"postgres", "pg", 3}};
  for (const Case& c : cases) EXPECT_EQ(bounded_edit_distance(c.a, c.b, 2), c.distance) << c.a << " " << c.b;
}

TEST(Suggestions, NameTheCommonerOfTheCloseWordsOfAnIndex) {
  test::TempDir dir;
  test::write_file(dir.file("docs/a.html"), "<p>vacuum analyze</p>");
  test::write_file(dir.file("docs/b.html"), "<p>vacuum vacuums</p>");
  test::write_file(dir.file("docs/c.html"), "<p>vacuum table</p>");
  test::write_file(dir.file("docs/d.html"), "<p>vacuums</p>");
  test::write_file(dir.file("u.conf"), "TextMode unicode\n");
  ASSERT_EQ(test::run_kwestix({"-c", "u.conf", "-i", "docs", "-f", "idx"}, dir.path()).status, 0);
  const Settings settings = unicode_settings();
  const std::vector<std::string> files = {dir.file("idx")};
  EXPECT_EQ(suggest_query("vacum", files, settings), "vacuum");
  EXPECT_EQ(suggest_query("Vacuumz  and tabel", files, settings), "vacuum  and table");
  EXPECT_EQ(suggest_query("vacuum", files, settings), "");  // held: nothing to suggest
  EXPECT_EQ(suggest_query("zzzzzz", files, settings), "");  // nothing close
  EXPECT_EQ(suggest_query("vacu* tabel", files, settings), "vacu* table");
  EXPECT_EQ(suggest_query("vacum", {dir.file("missing")}, settings), "");
}

TEST(Relevance, TitleAndRareWordsWeighMoreAndLengthDoesNotWin) {
  const Settings settings = unicode_settings();
  const TextProfile profile = text_profile(settings);
  UnicodeWords words(settings, profile);
  const std::vector<QueryTerm> terms = ranking_terms("vacuum and (rare or not other)", settings, profile);
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_EQ(terms[0].word, "vacuum");
  TermStatistics stats{1000, {500, 5}};
  const std::array<double, kFields> average{3, 5, 100};
  auto score = [&](const VisibleText& text) { return bm25f_score(count_terms(text, terms, words), stats, average); };
  const double in_title = score({"Vacuum", "", std::string(100, 'x') + " filler"});
  const double in_body = score({"Other", "", "a vacuum in the body"});
  EXPECT_GT(in_title, in_body);
  std::string long_body;
  for (int i = 0; i < 400; ++i) long_body += "vacuum word word word word word ";
  EXPECT_GT(in_body,
            score({"Other", "", long_body}) / 4);  // four hundred times the word, not four hundred times the score
  EXPECT_GT(score({"", "", "a rare word"}), score({"", "", "a vacuum word"}));
}

// A small site indexed with its stored text ("with") and without ("without").
class PhraseSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    test::write_file(dir_->file("docs/a.html"), "<title>Vacuum guide</title><p>Use vacuum full to reclaim space.</p>");
    test::write_file(dir_->file("docs/b.html"), "<title>Other</title><p>A full tank and a vacuum cleaner.</p>");
    test::write_file(dir_->file("docs/c.html"), "<title>Third</title><p>Vacuum full again, then analyze.</p>");
    test::write_file(dir_->file("docs/d.html"), "<title>Fourth</title><p>Analyze the table.</p>");
    test::write_file(dir_->file("with.conf"), "TextMode unicode\nStoreText yes\n");
    test::write_file(dir_->file("without.conf"), "TextMode unicode\n");
    for (const char* name : {"with", "without"})
      ASSERT_EQ(test::run_kwestix({"-c", std::string(name) + ".conf", "-i", "docs", "-f", name}, dir_->path()).status,
                0);
  }
  static void TearDownTestSuite() { delete dir_; }

  struct Run {
    Settings settings;
    StopWordTable stop_words;
    MetaNames meta_names;
    StringOutput out, console;
    SearchContext ctx{settings, stop_words, meta_names, out, console};
    Run() {
      ctx.phrases = true;
      ctx.phrase_text = [](const std::string& file) { return open_index_text(file); };
    }
  };

  // The file names of the hits, sorted.
  static std::string hits(const std::string& query, const std::string& index, Deadline deadline = Deadline()) {
    Run run;
    run.ctx.deadline = deadline;
    const SearchResults results = collect_search_results(run.ctx, query, {dir_->file(index)}, IN_FILE);
    if (results.end != SearchEnd::kAnswered) return "ended";
    std::vector<std::string> names;
    for (const SearchHit& hit : results.indexes.at(0).hits)
      names.push_back(hit.path.substr(hit.path.rfind('/') + 1, 1));
    std::sort(names.begin(), names.end());
    return test::joined(names);
  }

  static inline test::TempDir* dir_ = nullptr;
};

// Phrases are nodes of the query: they combine with and, or, not and
// parentheses; without stored text each is its words joined by and.
TEST_F(PhraseSearch, CombineWithTheWholeQueryLanguage) {
  const struct {
    const char* query;
    const char* with;
    const char* without;
  } cases[] = {
      {"\"vacuum full\"", "a,c", "a,b,c"},
      {"\"vacuum full\" or analyze", "a,c,d", "a,b,c,d"},
      {"vacuum not \"vacuum full\"", "b", ""},
      {"not \"vacuum full\"", "b,d", "d"},
      {"(\"vacuum full\" or table) and not reclaim", "c,d", "b,c,d"},
      {"\"full vacuum\" or \"vacuum cleaner\"", "b", "a,b,c"},
      {"not (vacuum and not \"vacuum full\")", "a,c,d", "a,b,c,d"},
      {"not not \"vacuum full\"", "a,c", "a,b,c"},
      {"\"vacuum full\" \"then analyze\"", "c", "c"},
      {"\"Vacuum FULL\" and title=guide", "ended", "ended"},  // no such meta name
      {"\"vacuum full", "a,c", "a,b,c"},                      // an open quote runs to the end
      {"\"analyze\" or \"tank full\"", "c,d", "b,c,d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hits(c.query, "with"), c.with) << c.query;
    EXPECT_EQ(hits(c.query, "without"), c.without) << c.query;
  }
}

// Past the documents that may be read a phrase is taken to be missing where
// it would add a hit and present where it would take one away: no hit shown
// lacks what the query asks.
TEST_F(PhraseSearch, PastTheBoundNoHitIsShownThatTheQueryRefuses) {
  const std::shared_ptr<IndexText> text = open_index_text(dir_->file("with"));
  ASSERT_TRUE(text);
  // The hits of both words, a, b and c, by their file numbers.
  Run run;
  run.ctx.phrases = false;
  const SearchResults both = collect_search_results(run.ctx, "vacuum and full", {dir_->file("with")}, IN_FILE);
  std::map<int32_t, char> name_of;
  std::vector<ResultEntry> entries;
  int32_t b = 0, c = 0;
  for (const SearchHit& hit : both.indexes.at(0).hits) {
    const char name = hit.path.back() == 'l' ? hit.path[hit.path.size() - 6] : '?';
    name_of[hit.file_number] = name;
    entries.push_back(ResultEntry{hit.file_number, 10, IN_FILE});
    if (name == 'b') b = hit.file_number;
    if (name == 'c') c = hit.file_number;
  }
  ASSERT_EQ(entries.size(), 3u);
  auto names = [&](ResultSet set) {
    std::string out;
    for (const ResultEntry& e : set.entries()) out += name_of[e.file_number];
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::string phrase = phrase_opening({"vacuum", "full"});
  Deadline none;
  PhraseTest test(*text, {phrase}, none);
  EXPECT_EQ(names(test.keep(ResultSet(entries), phrase, false)), "abc");  // relaxed: all the words' hits
  EXPECT_EQ(names(test.keep(ResultSet(entries), phrase, true)), "");
  test.found_first({c, b}, 1);  // c is read, b is past the bound, a was not found
  EXPECT_EQ(names(test.keep(ResultSet(entries), phrase, false)), "c");
  EXPECT_EQ(names(test.keep(ResultSet(entries), phrase, true)), "abc");
  EXPECT_EQ(test.reads(), 1u);
}

// A deadline that passes while the phrases are tested or the hits ordered by
// relevance ends the search as timed out, as one that passes in a lookup does.
TEST_F(PhraseSearch, ADeadlineEndsTheSearchInsidePhrasesAndRelevance) {
  const std::string query = "\"vacuum full\" or analyze";
  const std::vector<std::string> files = {dir_->file("with")};
  // The clock reads of the lookups alone, with the phrases' test, and with
  // the ordering by relevance besides: each step reads it.
  int reads[3] = {0, 0, 0};
  for (int step = 0; step < 3; ++step) {
    Run never;
    never.ctx.phrases = step > 0;
    never.ctx.deadline = test::CountingClock::passing_at(std::numeric_limits<int>::max());
    const SearchEnd end = step < 2 ? collect_search_results(never.ctx, query, files, IN_FILE).end
                                   : search_with_stored_text(never.ctx, query, files, IN_FILE);
    EXPECT_EQ(end, SearchEnd::kAnswered);
    reads[step] = test::CountingClock::reads;
  }
  EXPECT_LT(reads[0], reads[1]);
  EXPECT_LT(reads[1], reads[2]);
  for (int at = 1; at <= reads[2]; ++at) {
    Run limited;
    limited.ctx.deadline = test::CountingClock::passing_at(at);
    EXPECT_EQ(search_with_stored_text(limited.ctx, query, files, IN_FILE), SearchEnd::kTimedOut) << at;
    const std::string out = limited.out.text();
    const std::string ending = "err: the search took too long\n.\n";
    ASSERT_GE(out.size(), ending.size()) << at;
    EXPECT_EQ(out.substr(out.size() - ending.size()), ending) << at;
    EXPECT_EQ(out.find("# Number of hits"), std::string::npos) << at;
  }
}

TEST_F(PhraseSearch, SuggestionsEndWithTheDeadline) {
  const std::vector<std::string> files = {dir_->file("with")};
  Deadline never = test::CountingClock::passing_at(std::numeric_limits<int>::max());
  EXPECT_EQ(suggest_query("vacum", files, unicode_settings(), never), "vacuum");
  const int reads = test::CountingClock::reads;
  ASSERT_GE(reads, 1);
  for (int at = 1; at <= reads; ++at) {
    Deadline limited = test::CountingClock::passing_at(at);
    EXPECT_EQ(suggest_query("vacum", files, unicode_settings(), limited), "") << at;
    EXPECT_TRUE(limited.found_passed()) << at;
  }
}

}  // namespace
}  // namespace kwest
