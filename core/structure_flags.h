// StructureFlags say where a word stood in its document. The parser sets
// them, the word tree ORs them per location, index files store them, and -t
// selects them in a search. IN_FILE is always set, so stored structure bits
// are never 0.
#pragma once

namespace kwest {

enum StructureFlags : int {
  IN_FILE = 1,
  IN_TITLE = 2,
  IN_HEAD = 4,
  IN_BODY = 8,
  IN_COMMENTS = 16,
  IN_HEADER = 32,
  IN_EMPHASIZED = 64,
};

}  // namespace kwest
