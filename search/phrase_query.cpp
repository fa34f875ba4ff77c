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

}  // namespace

PhraseQuery split_phrases(std::string_view query) {
  PhraseQuery out;
  size_t i = 0;
  while (i < query.size()) {
    const size_t quote = query.find('"', i);
    if (quote == std::string_view::npos) {
      out.query.append(query.substr(i));
      break;
    }
    out.query.append(query.substr(i, quote - i));
    const size_t end = query.find('"', quote + 1);
    const std::string_view inside =
        query.substr(quote + 1, end == std::string_view::npos ? std::string_view::npos : end - quote - 1);
    i = end == std::string_view::npos ? query.size() : end + 1;
    // Operators and parentheses inside quotes are words of the phrase, not
    // of the query language: they are left out of the engine's query.
    std::vector<std::string> words;
    for (std::string& w : blank_separated(inside)) {
      std::erase_if(w, [](char c) { return c == '(' || c == ')' || c == '='; });
      if (!w.empty()) words.push_back(std::move(w));
    }
    if (words.empty()) continue;
    std::string group;
    for (const std::string& w : words) {
      const bool op = w == "and" || w == "or" || w == "not";
      if (op) continue;
      group += group.empty() ? "(" : " and ";
      group += w;
    }
    if (group.empty()) continue;
    out.query += " " + group + ") ";
    if (words.size() > 1) out.phrases.push_back(std::move(words));
  }
  for (const std::string& word : blank_separated(out.query)) {
    std::string bare = word;
    std::erase_if(bare, [](char c) { return c == '(' || c == ')'; });
    if (bare == "or" || bare == "not") out.testable = false;
  }
  return out;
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
    if (!made.empty()) phrases_.push_back(std::move(made));
  }
}

bool PhraseMatcher::in_field(std::string_view field, const std::vector<std::string>& phrase) {
  if (field_words_.empty()) {
    words_.for_each_word(field, [&](std::string& w) {
      words_.make_word(w);
      field_words_.push_back(w);
    });
  }
  if (phrase.size() > field_words_.size()) return false;
  return std::search(field_words_.begin(), field_words_.end(), phrase.begin(), phrase.end()) != field_words_.end();
}

bool PhraseMatcher::matches(const VisibleText& text) {
  for (const std::vector<std::string>& phrase : phrases_) {
    bool found = false;
    for (const std::string* field : {&text.title, &text.headings, &text.body}) {
      field_words_.clear();
      if (in_field(*field, phrase)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace kwest
