// The structure bits that a search selects with -t: without -t every hit in
// the file (IN_FILE); with it, one bit per tag letter. The letters, in the
// order in which the gateway's form shows them, with the names it gives them.
#pragma once

#include <string_view>

#include "core/structure_flags.h"

namespace kwest {

struct TagLetter {
  char letter;
  int flag;          // the StructureFlags bit it selects
  const char* name;  // as a search form names it
};

inline constexpr TagLetter kTagLetters[] = {
    {'t', IN_TITLE, "Title"},       {'H', IN_HEAD, "Head"},       {'B', IN_BODY, "Body"},
    {'c', IN_COMMENTS, "Comments"}, {'h', IN_HEADER, "Headings"}, {'e', IN_EMPHASIZED, "Emphasized"},
};

// The tag letter of that character; null for every other one.
inline const TagLetter* find_tag_letter(char c) {
  for (const TagLetter& t : kTagLetters)
    if (t.letter == c) return &t;
  return nullptr;
}

// B body, H head, c comments, e emphasized, h header, t title; every other
// character selects IN_FILE. An empty -t value selects nothing.
inline int structure_mask(std::string_view letters, bool given) {
  if (!given) return IN_FILE;
  int mask = 0;
  for (char c : letters) {
    const TagLetter* t = find_tag_letter(c);
    mask |= t ? t->flag : IN_FILE;
  }
  return mask;
}

}  // namespace kwest
