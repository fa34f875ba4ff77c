// A search over one or more index files: the query is tokenized once, then
// each index file in turn has its header echoed, its tables read, the query
// prepared and evaluated against it, and its hits printed by rank. The -m
// limit is shared by all index files; one "." line closes the answer.
#pragma once

#include <string>
#include <vector>

namespace kwest {

struct Engine;

// kError: the search ended with one of its error lines (no words, an index
// file missing or of unknown format, all words too common, all index files
// empty, an unknown meta name); "err: no results" is an answer.
enum class SearchEnd { kAnswered, kError };

// Searches with engine.settings (-m, -p, -d, verbosity, word limits) and the
// engine's stop words and meta names, which every index file read adds to.
// Prints to engine.out; the unknown-meta-name message goes to engine.console.
SearchEnd search_index_files(Engine& engine, const std::string& query, const std::vector<std::string>& index_files,
                             int structure_mask);

}  // namespace kwest
