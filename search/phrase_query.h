// Phrases of the search page's queries and of kwestix -P: "two words" finds
// the words next to each other. A phrase is a node of the query: the group
// of its words joined by "and", whose hits are then kept only where a
// document's stored text holds the words in a row (PhraseMatcher); without
// stored text it is that group alone.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "search/query_parser.h"
#include "text/unicode_words.h"
#include "text/visible_text.h"

namespace kwest {

struct PhraseQuery {
  std::string query;                              // each phrase as "(w1 and w2 ...)"
  std::vector<std::vector<std::string>> phrases;  // the words of each phrase of two words or more, as typed
};

// Splits the phrases out of a query. A quote left open runs to the end of the
// query; a phrase of one word is that word; an empty one is dropped. The
// query ends at its first newline outside quotes.
PhraseQuery split_phrases(std::string_view query);

// The tokens of a query whose quotes make phrases: the text outside quotes
// as `tokenize` makes its tokens, each phrase as the group of its words
// joined by "and" (made by `tokenize` too), opened by phrase_opening of its
// words when it has two or more, by "(" when it has one. As split_phrases
// reads the quotes.
TokenList phrase_tokens(std::string_view query, const std::function<TokenList(std::string_view)>& tokenize);

// Tests documents for phrases, their words made as the index made its words
// (folded, stemmed, accents removed). Use one per thread.
class PhraseMatcher {
 public:
  PhraseMatcher(const std::vector<std::vector<std::string>>& phrases, UnicodeWords& words);
  PhraseMatcher(const PhraseMatcher&) = delete;  // its searchers point into its phrases
  PhraseMatcher& operator=(const PhraseMatcher&) = delete;
  // Every phrase is found in one field of the text (title, headings or
  // body), its words in a row.
  bool matches(const VisibleText& text);
  // By phrase, whether it is found so; each field is cut once.
  std::vector<bool> found(const VisibleText& text);

 private:
  std::vector<std::vector<std::string>> phrases_;
  // By phrase, its search through a field's words: a word that does not
  // fit moves it on by more than one, so that a phrase of many like words
  // costs no more than a phrase of few against a field of many.
  using Words = std::vector<std::string>;
  std::vector<std::boyer_moore_searcher<Words::const_iterator>> searchers_;
  UnicodeWords& words_;
  std::vector<std::string> field_words_;
};

}  // namespace kwest
