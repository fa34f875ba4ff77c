#include "web/highlight.h"

#include <algorithm>

#include "config/settings.h"
#include "core/chars.h"
#include "core/text.h"
#include "search/query_parser.h"
#include "text/entities.h"
#include "text/stemmer.h"
#include "web/escaping.h"

namespace kwest::web {
namespace {

// What the tokens around a word say about it: inside a "not", under a meta name.
struct Scope {
  bool negated = false;
  std::string field;
};

// The engine's word characters without '&' and '.', which it keeps inside
// words for entities and numbers; on a page, "club." holds the word "club".
std::string highlight_characters() {
  std::string chars = default_word_characters();
  std::erase_if(chars, [](char c) { return c == '&' || c == '.'; });
  return chars;
}

std::string stemmed_copy(std::string word) {
  stem_word(word);
  return word;
}

// The length of the character reference at text[at] == '&' (&name; &#123;
// &#x1F;), 0 when none begins there. The page passes such a reference on
// as it is, so that the browser shows the character it stands for, and a
// reference is never escaped a second time.
size_t reference_length(std::string_view text, size_t at) {
  size_t i = at + 1;
  const bool numeric = i < text.size() && text[i] == '#';
  if (numeric) ++i;
  const bool hex = numeric && i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  const size_t first = i;
  while (i < text.size() && i - first < 32) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool ok = numeric ? (is_digit(c) || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))))
                            : (is_letter(c) || is_digit(c));
    if (!ok) break;
    ++i;
  }
  if (i == first || i >= text.size() || text[i] != ';') return 0;
  return i + 1 - at;
}

}  // namespace

Highlighter::Highlighter(std::string_view query, bool stemmed, Charset charset) : stemmed_(stemmed) {
  for (char c : highlight_characters()) {
    const unsigned char b = static_cast<unsigned char>(c);
    word_byte_[b] = true;
    if (is_lower(b)) word_byte_[b - 'a' + 'A'] = true;
  }
  if (charset == Charset::kUtf8) std::fill(word_byte_.begin() + 0x80, word_byte_.end(), true);
  const Settings defaults;
  const TokenList tokens = group_prefix_operators(tokenize_query(query, defaults.max_word_limit));
  std::vector<Scope> scopes{Scope{}};
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t == "(") {
      Scope inner = scopes.back();
      if (i + 1 < tokens.size() && tokens[i + 1] == "not") {
        inner.negated = true;
      } else if (i + 2 < tokens.size() && tokens[i + 2] == "=") {
        inner.field = tokens[i + 1];
        i += 2;
      }
      scopes.push_back(std::move(inner));
    } else if (t == ")") {
      if (scopes.size() > 1) scopes.pop_back();
    } else if (t != "=" && !is_operator(t) && !scopes.back().negated) {
      const size_t star = t.find('*');
      if (star == 0) continue;
      if (star != std::string::npos) {
        terms_.push_back(Term{t.substr(0, star), true, scopes.back().field});
      } else {
        terms_.push_back(Term{stemmed ? stemmed_copy(t) : t, false, scopes.back().field});
      }
    }
  }
}

bool Highlighter::matches(std::string_view word, std::string_view field) const {
  const std::string folded = fold_text(word);
  std::string stem;
  for (const Term& term : terms_) {
    if (!term.field.empty() && !equals_nocase(term.field, field)) continue;
    if (term.prefix) {
      if (folded.compare(0, term.word.size(), term.word) == 0) return true;
      continue;
    }
    if (stemmed_) {
      if (stem.empty()) stem = stemmed_copy(folded);
      if (stem == term.word) return true;
    } else if (folded == term.word) {
      return true;
    }
  }
  return false;
}

std::string Highlighter::mark(std::string_view stored, std::string_view field) const {
  const std::string shown = convert_entities(stored, static_cast<int>(stored.size()) + 1);
  const std::string_view text = shown;
  std::string out;
  out.reserve(text.size() + 16);
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && word_byte_[static_cast<unsigned char>(text[end])]) ++end;
    if (end == i) {
      const size_t reference = text[i] == '&' ? reference_length(text, i) : 0;
      if (reference > 0) {
        out.append(text.substr(i, reference));
        i += reference;
        continue;
      }
      append_html(out, text.substr(i, 1));
      ++i;
      continue;
    }
    const std::string_view word = text.substr(i, end - i);
    if (!terms_.empty() && matches(word, field)) {
      out += "<mark>";
      append_html(out, word);
      out += "</mark>";
    } else {
      append_html(out, word);
    }
    i = end;
  }
  return out;
}

}  // namespace kwest::web
