// Highlighting: the query's words marked in a hit's title and properties, the
// query read as the engine reads it: operators are no words, words under "not"
// are not marked, `comp*` marks words that begin with comp, `author=smith`
// marks smith in the author property only; stemmed indexes match by stems.
// In UTF-8 every byte from 0x80 up is part of a word, as in an index made
// with those bytes among its word characters, so a mark never splits a
// character.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "web/escaping.h"

namespace kwest::web {

class Highlighter {
 public:
  Highlighter(std::string_view query, bool stemmed, Charset charset);

  // A stored title or property value as HTML: its character entities (kept
  // as the document wrote them) converted, then escaped as append_html does,
  // except that a character reference beyond the code page passes as it is,
  // for the browser to show; each matching word in <mark>. field: the property's name, or "" for
  // the title.
  std::string mark(std::string_view stored, std::string_view field) const;

 private:
  struct Term {
    std::string word;   // folded, and stemmed in a stemmed index (prefixes are not)
    bool prefix;        // a wildcard: text words that begin with word match
    std::string field;  // "" for no meta name
  };
  bool matches(std::string_view word, std::string_view field) const;

  std::vector<Term> terms_;
  bool stemmed_;
  std::array<bool, 256> word_byte_{};  // the bytes that words are made of, either case
};

}  // namespace kwest::web
