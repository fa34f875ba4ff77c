// A Searcher runs the engine's search for the gateway, in-process, and hands
// back the answer as data: per index file its header values, its number of
// hits and the hits themselves. Each worker thread owns one Searcher, so the
// state of a search is never shared between requests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "search/search.h"

namespace kwest::web {

struct SearchHit {
  int32_t rank = 0;  // 1 for the first hit of its index file
  int score = 0;     // scaled 1..1000
  std::string path;
  std::string title;
  int64_t size = 0;
  std::vector<std::pair<std::string, std::string>> properties;  // requested names in order, raw value bytes
};

struct IndexResults {
  std::string index_file;
  std::vector<std::pair<std::string, std::string>> header;  // the "# Name: value" header lines
  int64_t total = 0;                                        // number of hits
  std::vector<SearchHit> hits;                              // rank order, cut by the hit limit
  std::string error;  // "" or this file's error ("no results", "a word is too common")
};

struct SearchResults {
  SearchEnd end = SearchEnd::kAnswered;
  std::string error;  // the error that ended the search, when end is kError
  std::vector<IndexResults> indexes;
};

struct SearchQuery {
  std::string query;
  std::vector<std::string> index_files;
  int structure_mask = 0;
  int max_hits = -1;                    // hits kept over all index files; -1 keeps all
  std::vector<std::string> properties;  // property names to fetch for each hit
};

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

}  // namespace kwest::web
