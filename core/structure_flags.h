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

// Every structure bit: what a file matched by "not" is taken to have.
constexpr int kAllStructure = 127;

// The emphasis that a word in a title or a header carries into its rank.
constexpr int kTitleEmphasis = 5;

}  // namespace kwest
