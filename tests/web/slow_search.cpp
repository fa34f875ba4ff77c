// The searcher of kwest-web-slow, the test build of kwest-web: a query that
// holds the word "slowsearch" works, as a long search does, until its
// deadline has passed (at most two seconds), and then ends as the engine's
// search past its deadline ends; one that holds "failsearch" throws, as a
// search out of memory does; any other query is searched at once.
#include <chrono>
#include <new>
#include <thread>

#include "web/searcher.h"

namespace kwest::web {
namespace {

class TestSearcher : public Searcher {
 public:
  SearchResults search(const SearchQuery& query, Deadline deadline) override {
    if (query.query.find("failsearch") != std::string::npos) throw std::bad_alloc();
    if (query.query.find("slowsearch") != std::string::npos) {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!deadline.passed() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return searcher_.search(query, deadline);
  }

 private:
  IndexFileSearcher searcher_;
};

}  // namespace

std::unique_ptr<Searcher> program_searcher() { return std::make_unique<TestSearcher>(); }

}  // namespace kwest::web
