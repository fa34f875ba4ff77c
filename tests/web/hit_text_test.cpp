// Excerpts: short, cut at words, around the densest cluster of the query's
// words, each marked, escaped once.
#include "web/hit_text.h"

#include <gtest/gtest.h>

namespace kwest::web {
namespace {

// The number of characters (not bytes) of UTF-8 text.
size_t characters(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(Excerpt, HoldsTheQueryWordsMarkedAndStaysShort) {
  const TextProfile profile = text_profile(page_settings());
  UnicodeWords words(page_settings(), profile);
  std::string body;
  for (int i = 0; i < 60; ++i) body += "filler words about nothing at all. ";
  body += "Run VACUUM FULL to give the space back, <b> & then vacuum again. ";
  for (int i = 0; i < 60; ++i) body += "more filler text. ";
  const VisibleText text{"Title", "", body};
  const Excerpt e = make_excerpt(text, ranking_terms("vacuum full", page_settings(), profile), words);
  EXPECT_LE(characters(e.text), kExcerptLength + 4);
  EXPECT_GE(characters(e.text), kExcerptLength / 2);
  EXPECT_NE(e.html.find("Run <mark>VACUUM</mark> <mark>FULL</mark> to give"), std::string::npos) << e.html;
  EXPECT_NE(e.html.find("&lt;b&gt; &amp; then <mark>vacuum</mark>"), std::string::npos) << e.html;
  EXPECT_EQ(e.html.find("&amp;amp;"), std::string::npos);
  // Cut at words on both sides, the cuts shown.
  EXPECT_EQ(e.text.rfind("\u2026 ", 0), 0u) << e.text;
  EXPECT_EQ(e.text.substr(e.text.size() - 4), " \u2026");
  EXPECT_EQ(e.text.find("fille "), std::string::npos);

  // No query word in the text: its opening.
  const Excerpt opening = make_excerpt(text, ranking_terms("absent", page_settings(), profile), words);
  EXPECT_EQ(opening.text.rfind("filler words about", 0), 0u);
  EXPECT_EQ(opening.html.find("<mark>"), std::string::npos);

  // Prefixes and folded words mark too; a short text is shown whole.
  const Excerpt small =
      make_excerpt({"", "", "Crème brûlée and CRÈMES"}, ranking_terms("creme*", page_settings(), profile), words);
  EXPECT_EQ(small.html, "<mark>Crème</mark> brûlée and <mark>CRÈMES</mark>");
  EXPECT_EQ(small.text, "Crème brûlée and CRÈMES");
}

TEST(Excerpt, ComesFromTheHeadingsWhenTheBodyLacksTheWords) {
  const TextProfile profile = text_profile(page_settings());
  UnicodeWords words(page_settings(), profile);
  const Excerpt e = make_excerpt({"T", "Recovering disk space", "nothing here"},
                                 ranking_terms("disk", page_settings(), profile), words);
  EXPECT_EQ(e.html, "Recovering <mark>disk</mark> space");
}

}  // namespace
}  // namespace kwest::web
