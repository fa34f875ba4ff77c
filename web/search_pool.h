// A fixed pool of search threads, each owning its search, that runs searches
// under a time limit: a request waits until the limit, then is answered
// without its search, which finishes on its thread and is thrown away. A
// search whose request gave up before it started is never run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "web/searcher.h"

namespace kwest::web {

class SearchPool {
 public:
  explicit SearchPool(size_t threads, const SearchFunctionMaker& make = searcher_function);
  // Lets the threads end; a search still running is left to finish on its own.
  ~SearchPool();
  SearchPool(const SearchPool&) = delete;
  SearchPool& operator=(const SearchPool&) = delete;

  // The results, or nullopt when the limit passed first.
  std::optional<SearchResults> search(const SearchQuery& query, std::chrono::milliseconds limit);

 private:
  struct Job;
  // What the pool and its threads share; a thread keeps it alive while it
  // finishes a search that outlived the pool.
  struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> jobs;
    bool stopping = false;
  };
  static void work(std::shared_ptr<Queue> queue, SearchFunction search);

  std::shared_ptr<Queue> queue_;
};

}  // namespace kwest::web
