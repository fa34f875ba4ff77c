// A Searcher runs the engine's search for the gateway: one search a call, on
// the calling thread, stopped by its deadline inside the engine. The program
// runs an IndexFileSearcher; the tests run their own, slow or failing ones,
// through the same interface.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "search/deadline.h"
#include "search/search_results.h"
#include "search/text_hits.h"

namespace kwest::web {

using kwest::Deadline;
using kwest::IndexOutcome;
using kwest::IndexResults;
using kwest::IndexText;
using kwest::SearchEnd;
using kwest::SearchHit;
using kwest::SearchResults;

struct SearchQuery {
  std::string query;
  std::vector<std::string> index_files;
  int structure_mask = 0;
  int max_hits = -1;                    // hits kept over all index files; -1 keeps all
  std::vector<std::string> properties;  // property names to fetch for each hit
  // By index file, the stored text that the query's phrases are found in;
  // where there is none (or the list is empty) a phrase is its words
  // joined by "and". The query's double quotes always make phrases.
  std::vector<std::shared_ptr<const IndexText>> texts;
};

class Searcher {
 public:
  virtual ~Searcher() = default;
  // The results; they end as SearchEnd::kTimedOut when the deadline passed
  // first. Safe to call from many threads at once. May throw (out of
  // memory, say): the request it serves then fails, and nothing else.
  virtual SearchResults search(const SearchQuery& query, Deadline deadline) = 0;
};

// Searches in-process over index files that it keeps open from one search to
// the next, reopening one that a new index replaced. Each search starts from
// fresh settings, stop words and meta names; searches at the same time each
// take a set of open files of their own, since an open reader serves one
// search at a time.
class IndexFileSearcher : public Searcher {
 public:
  IndexFileSearcher();
  ~IndexFileSearcher() override;

  SearchResults search(const SearchQuery& query, Deadline deadline) override;

 private:
  struct OpenFiles;
  std::mutex mutex_;
  std::vector<std::unique_ptr<OpenFiles>> idle_;  // sets of open files that no search holds
};

// The searcher that kwest-web runs (an IndexFileSearcher); the test build of
// the program links its own.
std::unique_ptr<Searcher> program_searcher();

}  // namespace kwest::web
