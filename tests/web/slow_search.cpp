// The search of kwest-web-slow, the test build of kwest-web: a query that
// holds the word "slowsearch" waits a while before it is searched, long past
// the tests' time limit; any other query is searched at once.
#include <chrono>
#include <thread>

#include "web/program_search.h"

namespace kwest::web {

SearchFunction program_search_function() {
  SearchFunction search = searcher_function();
  return [search](const SearchQuery& query) {
    if (query.query.find("slowsearch") != std::string::npos) std::this_thread::sleep_for(std::chrono::seconds(2));
    return search(query);
  };
}

}  // namespace kwest::web
