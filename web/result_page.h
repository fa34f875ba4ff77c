// One page of a search's answer, whatever it is printed as: the hits of the
// results that the page shows, the number of hits and of pages, and what the
// search came to as a key of messages.txt. Also how a hit's stored path
// becomes its link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "web/request.h"
#include "web/searcher.h"
#include "web/web_config.h"

namespace kwest::web {

// What a search came to: a key of messages.txt, and the name the message mentions.
struct Outcome {
  std::string key;
  std::string name;
};

struct ShownHit {
  const SearchHit* hit;  // points into the SearchResults the page was made from
  bool stemmed;          // the hit's index file was stemmed (for highlighting)
  size_t index = 0;      // which index file of the results it came from
};

struct ResultPage {
  int page = 1;
  int hits_per_page = kDefaultHitsPerPage;
  int64_t total = 0;  // hits of all index files
  int pages = 0;
  std::vector<ShownHit> hits;
  Outcome outcome;

  // The rank of the page's first hit in the whole answer, from 1.
  int64_t first_rank() const { return static_cast<int64_t>(page - 1) * hits_per_page + 1; }
};

// The page of the results that the request asks for. The hits of the index
// files follow one another in their order.
ResultPage make_result_page(const SearchRequest& request, const SearchResults& results, int hits_per_page);

// The page of a request that searched nothing (no words in the query).
ResultPage empty_result_page(const SearchRequest& request, int hits_per_page);

// The link of a stored path: the first LinkPrefix that matches rewrites it,
// and only safe links are made (safe_link); "" for none.
std::string hit_link(const WebConfig& config, const std::string& path);

// The address that a hit shows, as a reader reads it (not percent-encoded):
// the public address that a LinkPrefix makes of its path ("" when that is no
// safe link), or the path that no LinkPrefix maps. A path that a LinkPrefix
// maps is the server's own and never shown.
std::string hit_address(const WebConfig& config, const std::string& path);

// What the page says besides the hits: the search time, the suggested query,
// and whether the query's phrases were searched as plain words.
struct PageNotes {
  int64_t took_ms = 0;
  std::string suggestion;  // "" for none
  bool phrases_as_words = false;
};

}  // namespace kwest::web
