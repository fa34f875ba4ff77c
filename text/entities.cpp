#include "text/entities.h"

#include <algorithm>
#include <array>

#include "core/chars.h"

namespace kwest {
namespace {

constexpr int kNoCharacter = -1;

// The names of the codes 160 to 255, one for each code, the table's own
// spellings (168 &die, 175 &macron, 176 &degree, 182 &mu, 184 &Cedilla).
constexpr std::array<std::string_view, 96> kHighNames = {
    "&nbsp",   "&iexcl",  "&cent",   "&pound",  "&curren",  "&yen",    "&brvbar", "&sect",   "&die",    "&copy",
    "&ordf",   "&laquo",  "&not",    "&shy",    "&reg",     "&macron", "&degree", "&plusmn", "&sup2",   "&sup3",
    "&acute",  "&micro",  "&mu",     "&middot", "&Cedilla", "&sup1",   "&ordm",   "&raquo",  "&frac14", "&frac12",
    "&frac34", "&iquest", "&Agrave", "&Aacute", "&Acirc",   "&Atilde", "&Auml",   "&Aring",  "&AElig",  "&Ccedil",
    "&Egrave", "&Eacute", "&Ecirc",  "&Euml",   "&Igrave",  "&Iacute", "&Icirc",  "&Iuml",   "&ETH",    "&Ntilde",
    "&Ograve", "&Oacute", "&Ocirc",  "&Otilde", "&Ouml",    "&times",  "&Oslash", "&Ugrave", "&Uacute", "&Ucirc",
    "&Uuml",   "&Yacute", "&THORN",  "&szlig",  "&agrave",  "&aacute", "&acirc",  "&atilde", "&auml",   "&aring",
    "&aelig",  "&ccedil", "&egrave", "&eacute", "&ecirc",   "&euml",   "&igrave", "&iacute", "&icirc",  "&iuml",
    "&eth",    "&ntilde", "&ograve", "&oacute", "&ocirc",   "&otilde", "&ouml",   "&divide", "&oslash", "&ugrave",
    "&uacute", "&ucirc",  "&uuml",   "&yacute", "&thorn",   "&yuml",
};

constexpr bool has_row(int code) {
  return (code >= 32 && code <= 39) || (code >= 43 && code <= 126) || (code >= 160 && code <= 255);
}

constexpr std::string_view name_of(int code) {
  switch (code) {
    case 34:
      return "&quot";
    case 38:
      return "&amp";
    case 60:
      return "&lt";
    case 62:
      return "&gt";
    default:
      return code >= 160 ? kHighNames[code - 160] : std::string_view();
  }
}

// The byte a row stands for: its own code, except that &#58 converts nothing,
// &#95 is a hyphen and the no-break space is a plain space.
constexpr int character_of(int code) {
  switch (code) {
    case 58:
      return kNoCharacter;
    case 95:
      return '-';
    case 160:
      return ' ';
    default:
      return code;
  }
}

constexpr size_t kRowCount = 188;

constexpr std::array<EntityRow, kRowCount> make_table() {
  std::array<EntityRow, kRowCount> rows{};
  size_t n = 0;
  for (int code = 0; code < 256; ++code)
    if (has_row(code)) rows[n++] = EntityRow{code, name_of(code), character_of(code)};
  return rows;
}

constexpr std::array<EntityRow, kRowCount> kTable = make_table();

// A row's named form without its '&', with the row's code.
struct NamedCode {
  std::string_view name;
  int code;
};

// The named forms sorted by name, for lookups. No name is the beginning of
// another, so the only name that can begin a text is the greatest name not
// above it.
const std::array<NamedCode, 100>& sorted_names() {
  static const std::array<NamedCode, 100> kSorted = [] {
    std::array<NamedCode, 100> names{};
    size_t n = 0;
    for (const EntityRow& row : kTable)
      if (!row.name.empty()) names[n++] = NamedCode{row.name.substr(1), row.code};
    std::sort(names.begin(), names.end(), [](const NamedCode& a, const NamedCode& b) { return a.name < b.name; });
    return names;
  }();
  return kSorted;
}

// The code of the named form (without '&') that begins text, or -1.
int name_prefix_code(std::string_view text) {
  const auto& names = sorted_names();
  auto it = std::upper_bound(names.begin(), names.end(), text,
                             [](std::string_view t, const NamedCode& n) { return t < n.name; });
  if (it == names.begin()) return -1;
  --it;
  return text.substr(0, it->name.size()) == it->name ? it->code : -1;
}

// The code of the named form (without '&') equal to name, or -1.
int name_code(std::string_view name) {
  int code = name_prefix_code(name);
  return code >= 0 && name_of(code).size() == name.size() + 1 ? code : -1;
}

// Most bytes of a word that the recognition of one entity looks at, from its '&'.
constexpr size_t kEntityWindow = 10;
// Digits of a numeric entity: a fourth digit makes it no entity.
constexpr size_t kMaxEntityDigits = 3;

// The length of the entity that begins at word[at] (a '&'), or 0 when none is
// recognised there.
size_t recognise_entity(std::string_view word, size_t at) {
  std::string_view window = word.substr(at, kEntityWindow);
  if (window.size() > 1 && window[1] == '#') {
    const size_t fourth_digit = 2 + kMaxEntityDigits;
    if (window.size() > fourth_digit && is_digit(static_cast<unsigned char>(window[fourth_digit]))) return 0;
    size_t end = 2;
    while (end < window.size() && is_digit(static_cast<unsigned char>(window[end]))) ++end;
    return end;
  }
  int code = name_prefix_code(window.substr(1));
  return code < 0 ? 0 : name_of(code).size();
}

// Gives every recognised entity exactly one closing ';'.
std::string normalise(std::string_view word) {
  std::string out;
  out.reserve(word.size() + word.size() / 2 + 1);
  for (size_t i = 0; i < word.size();) {
    if (word[i] != '&') {
      out += word[i++];
      continue;
    }
    size_t length = recognise_entity(word, i);
    if (length == 0) {
      out += word[i++];
      continue;
    }
    out.append(word.substr(i, length));
    out += ';';
    i += length;
    if (i < word.size() && word[i] == ';') ++i;
  }
  return out;
}

// The code of the converting row whose named or numeric form, with ';', is
// the token "&...;" (given without '&' and ';'), or -1.
int token_code(std::string_view token) {
  int code = -1;
  if (!token.empty() && token[0] == '#') {
    std::string_view digits = token.substr(1);
    if (digits.empty() || digits.size() > kMaxEntityDigits || digits[0] == '0') return -1;
    code = 0;
    for (char c : digits) {
      if (!is_digit(static_cast<unsigned char>(c))) return -1;
      code = code * 10 + (c - '0');
    }
    if (!has_row(code)) return -1;
  } else {
    code = name_code(token);
  }
  return code >= 0 && character_of(code) != kNoCharacter ? code : -1;
}

// The lowest code, not below from, of a converting row with a form present in
// the text. A form plus ';' holds no other '&' or ';', so every occurrence
// runs from some '&' to the first ';' after it.
int next_present_code(std::string_view text, int from) {
  int best = -1;
  for (size_t amp = text.find('&'); amp != std::string_view::npos;) {
    size_t stop = text.find_first_of("&;", amp + 1);
    if (stop == std::string_view::npos) break;
    if (text[stop] == ';') {
      int code = token_code(text.substr(amp + 1, stop - amp - 1));
      if (code >= from && (best < 0 || code < best)) best = code;
      amp = text.find('&', stop + 1);
    } else {
      amp = stop;
    }
  }
  return best;
}

// Replaces every occurrence of search, rescanning from the first place where a
// replacement can have made a new one. Requires a replacement shorter than
// the search text, so the text shrinks and the loop ends.
bool replace_shrinking(std::string& text, std::string_view search, std::string_view replacement) {
  bool changed = false;
  size_t from = 0;
  for (size_t at; (at = text.find(search, from)) != std::string::npos;) {
    text.replace(at, search.size(), replacement);
    changed = true;
    from = at + 1 >= search.size() ? at + 1 - search.size() : 0;
  }
  return changed;
}

void convert_normalised(std::string& text) {
  char numeric[8];
  for (bool changed = true; changed;) {
    changed = false;
    // One pass: the rows in table order, skipping those with no form present.
    for (int code = next_present_code(text, 0); code >= 0; code = next_present_code(text, code + 1)) {
      const char character = static_cast<char>(character_of(code));
      const std::string_view replacement(&character, 1);
      std::string_view name = name_of(code);
      if (!name.empty()) {
        std::string form(name);
        form += ';';
        replace_shrinking(text, form, replacement);
      }
      int length = 0;
      numeric[length++] = '&';
      numeric[length++] = '#';
      if (code >= 100) numeric[length++] = static_cast<char>('0' + code / 100);
      if (code >= 10) numeric[length++] = static_cast<char>('0' + code / 10 % 10);
      numeric[length++] = static_cast<char>('0' + code % 10);
      numeric[length++] = ';';
      replace_shrinking(text, std::string_view(numeric, length), replacement);
      changed = true;
    }
  }
}

}  // namespace

std::span<const EntityRow> entity_table() { return kTable; }

bool convert_entities_in_place(std::string& word, int max_word_limit) {
  if (word.find('&') == std::string::npos || max_word_limit < 0 || word.size() > static_cast<size_t>(max_word_limit))
    return false;
  std::string text = normalise(word);
  convert_normalised(text);
  word = std::move(text);
  return true;
}

std::string convert_entities(std::string_view word, int max_word_limit) {
  std::string text(word);
  convert_entities_in_place(text, max_word_limit);
  return text;
}

std::string replace_all(std::string_view text, std::string_view search, std::string_view replacement) {
  std::string result(text);
  if (search.empty()) return result;
  if (replacement.size() < search.size()) {
    replace_shrinking(result, search, replacement);
    return result;
  }
  result.clear();
  size_t from = 0;
  for (size_t at; (at = text.find(search, from)) != std::string_view::npos; from = at + search.size()) {
    result.append(text.substr(from, at - from));
    result.append(replacement);
  }
  result.append(text.substr(from));
  return result;
}

}  // namespace kwest
