// The structure bits that a search selects with -t: without -t every hit in
// the file (IN_FILE); with it, one bit per tag letter.
#pragma once

#include <string_view>

#include "core/structure_flags.h"

namespace kwest {

// B body, H head, c comments, e emphasized, h header, t title; every other
// character selects IN_FILE. An empty -t value selects nothing.
inline int structure_mask(std::string_view letters, bool given) {
  if (!given) return IN_FILE;
  int mask = 0;
  for (char c : letters) {
    switch (c) {
      case 'B':
        mask |= IN_BODY;
        break;
      case 'H':
        mask |= IN_HEAD;
        break;
      case 'c':
        mask |= IN_COMMENTS;
        break;
      case 'e':
        mask |= IN_EMPHASIZED;
        break;
      case 'h':
        mask |= IN_HEADER;
        break;
      case 't':
        mask |= IN_TITLE;
        break;
      default:
        mask |= IN_FILE;
        break;
    }
  }
  return mask;
}

}  // namespace kwest
