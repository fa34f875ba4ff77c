// Phrases of the search page's queries: "two words" finds the words next to
// each other. The engine's query language has no phrases, so a phrase is
// searched as its words joined by "and", and the hits are then kept only
// where a document's stored text holds the words in a row (PhraseMatcher).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/unicode_words.h"
#include "text/visible_text.h"

namespace kwest {

struct PhraseQuery {
  std::string query;                              // for the engine: each phrase as "(w1 and w2 ...)"
  std::vector<std::vector<std::string>> phrases;  // the words of each phrase of two words or more, as typed
  // The phrases can be tested on the hits: the query has no "or" or "not",
  // so every hit must hold every phrase. Otherwise a hit may stand without
  // a phrase, and the phrases are searched as their words only.
  bool testable = true;
};

// Splits the phrases out of a query. A quote left open runs to the end of the
// query; a phrase of one word is that word; an empty one is dropped.
PhraseQuery split_phrases(std::string_view query);

// Tests documents for the phrases, their words made as the index made its
// words (folded, stemmed, accents removed). Use one per thread.
class PhraseMatcher {
 public:
  PhraseMatcher(const std::vector<std::vector<std::string>>& phrases, UnicodeWords& words);
  // Every phrase is found in one field of the text (title, headings or
  // body), its words in a row.
  bool matches(const VisibleText& text);

 private:
  bool in_field(std::string_view field, const std::vector<std::string>& phrase);
  std::vector<std::vector<std::string>> phrases_;
  UnicodeWords& words_;
  std::vector<std::string> field_words_;
};

}  // namespace kwest
