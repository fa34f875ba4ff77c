// A Searcher runs the engine's search in-process over index files it keeps
// open from one search to the next, reopening one that a new index replaced.
// Each worker thread owns one, so an open reader serves one search at a time;
// every search starts from fresh settings, stop words and meta names.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "search/search.h"

namespace kwest::web {

using kwest::IndexResults;
using kwest::SearchHit;
using kwest::SearchResults;

struct SearchQuery {
  std::string query;
  std::vector<std::string> index_files;
  int structure_mask = 0;
  int max_hits = -1;                    // hits kept over all index files; -1 keeps all
  std::vector<std::string> properties;  // property names to fetch for each hit
};

// Runs one search on the calling thread.
using SearchFunction = std::function<SearchResults(const SearchQuery&)>;

class Searcher {
 public:
  Searcher();
  ~Searcher();
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;

  SearchResults search(const SearchQuery& query);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A search function over a Searcher of its own.
SearchFunction searcher_function();

// Makes a thread's search function: by default one over a Searcher of its own.
using SearchFunctionMaker = std::function<SearchFunction()>;

}  // namespace kwest::web
