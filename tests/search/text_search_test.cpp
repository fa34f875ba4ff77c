// Phrases, suggestions and relevance: the search page's use of the stored text
// and of the index's word records.
#include <gtest/gtest.h>

#include "search/phrase_query.h"
#include "search/relevance.h"
#include "search/suggestions.h"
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
  };
  for (const Case& c : cases) {
    const PhraseQuery q = split_phrases(c.query);
    EXPECT_EQ(q.query, c.engine) << c.query;
    EXPECT_EQ(q.phrases, c.phrases) << c.query;
  }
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

}  // namespace
}  // namespace kwest
