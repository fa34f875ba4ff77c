#include "search/phrase_query.h"
#include "core/chars.h"

#include <algorithm>

namespace kwest {
namespace {

std::vector<std::string> blank_separated(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(static_cast<unsigned char>(text[i]))) ++i;
    const size_t start = i;
    while (i < text.size() && !is_space(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// A piece of a query: text outside quotes, or the words of a phrase.
struct QueryPart {
  bool phrase = false;
  std::string_view text;
  std::vector<std::string> words;  // as typed
};

// The query's pieces in order, up to its first newline or NUL outside
// quotes (where the query language ends a query). Empty phrases are left out.
std::vector<QueryPart> query_parts(std::string_view query) {
  std::vector<QueryPart> parts;
  size_t i = 0;
  while (i < query.size()) {
    const size_t quote = query.find('"', i);
    const std::string_view outside = query.substr(i, quote == std::string_view::npos ? quote : quote - i);
    const size_t end_of_query = outside.find_first_of(std::string_view("\n\0", 2));
    if (end_of_query != std::string_view::npos) {
      parts.push_back(QueryPart{false, outside.substr(0, end_of_query), {}});
      break;
    }
    if (!outside.empty()) parts.push_back(QueryPart{false, outside, {}});
    if (quote == std::string_view::npos) break;
    const size_t end = query.find('"', quote + 1);
    const std::string_view inside =
        query.substr(quote + 1, end == std::string_view::npos ? std::string_view::npos : end - quote - 1);
    i = end == std::string_view::npos ? query.size() : end + 1;
    // Operators and parentheses inside quotes are words of the phrase, not
    // of the query language: they are left out of its group.
    QueryPart phrase{true, {}, {}};
    for (std::string& w : blank_separated(inside)) {
      std::erase_if(w, [](char c) { return c == '(' || c == ')' || c == '='; });
      if (!w.empty()) phrase.words.push_back(std::move(w));
    }
    if (!phrase.words.empty()) parts.push_back(std::move(phrase));
  }
  return parts;
}

// The words of a phrase that its group holds, joined by "and"; "" when
// there are none.
std::string group_of(const std::vector<std::string>& words) {
  std::string group;
  for (const std::string& w : words) {
    if (is_operator(w)) continue;
    if (!group.empty()) group += " and ";
    group += w;
  }
  return group;
}

}  // namespace

PhraseQuery split_phrases(std::string_view query) {
  PhraseQuery out;
  for (QueryPart& part : query_parts(query)) {
    if (!part.phrase) {
      out.query.append(part.text);
      continue;
    }
    const std::string group = group_of(part.words);
    if (group.empty()) continue;
    out.query += " (" + group + ") ";
    if (part.words.size() > 1) out.phrases.push_back(std::move(part.words));
  }
  return out;
}

TokenList phrase_tokens(std::string_view query, const std::function<TokenList(std::string_view)>& tokenize) {
  TokenList tokens;
  // Only a phrase opens a phrase: a typed word that begins with 0x00 (inside
  // quotes, where the query does not end there) is left out.
  auto add = [&tokens](TokenList made) {
    for (std::string& t : made)
      if (!is_phrase_opening(t)) tokens.push_back(std::move(t));
  };
  for (const QueryPart& part : query_parts(query)) {
    if (!part.phrase) {
      add(tokenize(part.text));
      continue;
    }
    const std::string group = group_of(part.words);
    if (group.empty()) continue;
    tokens.push_back(part.words.size() > 1 ? phrase_opening(part.words) : std::string("("));
    add(tokenize(group));
    tokens.emplace_back(")");
  }
  return tokens;
}

PhraseMatcher::PhraseMatcher(const std::vector<std::vector<std::string>>& phrases, UnicodeWords& words)
    : words_(words) {
  for (const std::vector<std::string>& phrase : phrases) {
    std::vector<std::string> made;
    for (const std::string& typed : phrase) {
      // A typed word may cut into several ("pg_dump" stays whole, "L’élève" gives two).
      words_.for_each_word(typed, [&](std::string& w) {
        words_.make_word(w);
        if (!w.empty()) made.push_back(w);
      });
    }
    // A phrase that makes no word at all is found nowhere.
    phrases_.push_back(std::move(made));
  }
  searchers_.reserve(phrases_.size());
  for (const std::vector<std::string>& phrase : phrases_) searchers_.emplace_back(phrase.begin(), phrase.end());
}

std::vector<bool> PhraseMatcher::found(const VisibleText& text) {
  std::vector<bool> found(phrases_.size(), false);
  size_t left = phrases_.size();
  for (const std::string* field : {&text.title, &text.headings, &text.body}) {
    if (left == 0) break;
    field_words_.clear();
    words_.for_each_word(*field, [&](std::string& w) {
      words_.make_word(w);
      field_words_.push_back(w);
    });
    for (size_t p = 0; p < phrases_.size(); ++p) {
      const std::vector<std::string>& phrase = phrases_[p];
      if (found[p] || phrase.empty() || phrase.size() > field_words_.size()) continue;
      const Words& field = field_words_;
      if (std::search(field.begin(), field.end(), searchers_[p]) != field.end()) {
        found[p] = true;
        --left;
      }
    }
  }
  return found;
}

bool PhraseMatcher::matches(const VisibleText& text) {
  const std::vector<bool> all = found(text);
  return std::all_of(all.begin(), all.end(), [](bool f) { return f; });
}

}  // namespace kwest
