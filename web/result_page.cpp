/*
 * Cuts the hits of a search down to the page asked for, and maps stored paths to links and shown
 * addresses. make_result_page starts from the empty page and replaces its outcome; a search that
 * ended without an answer returns early with no hits. Shown hits are pointers, so the
 * SearchResults must outlive the page.
 */
#include "web/result_page.h"

#include <string_view>

#include "web/escaping.h"

namespace kwest::web {
namespace {

// A text shorter than start compares unequal, since substr stops at its end; an empty start
// matches any text.
bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// The engine's endings in the page's words. An index file that cannot be
// opened or read is "unavailable": its path is never shown.
Outcome ending_outcome(const SearchResults& results) {
  switch (results.end) {
    case SearchEnd::kAnswered:
      break;
    case SearchEnd::kNoWords:
      return {"no-words", ""};
    case SearchEnd::kAllTooCommon:
      return {"all-too-common", ""};
    case SearchEnd::kEmptyIndexes:
      return {"empty-index", ""};
    case SearchEnd::kCannotOpen:
    case SearchEnd::kUnknownFormat:
      return {"unavailable", ""};
    case SearchEnd::kUnknownMetaName:
      // The one ending that fills in a name for its message.
      return {"unknown-field", results.concerns};
    case SearchEnd::kUnknownProperty:
      return {"unknown-property", ""};
    case SearchEnd::kTimedOut:
      return {"too-slow", ""};
  }
  return {"", ""};
}

}  // namespace

ResultPage empty_result_page(const SearchRequest& request, int hits_per_page) {
  ResultPage page;
  page.page = request.page;
  page.hits_per_page = hits_per_page;
  page.outcome = {"no-words", ""};
  return page;
}

ResultPage make_result_page(const SearchRequest& request, const SearchResults& results, int hits_per_page) {
  ResultPage page = empty_result_page(request, hits_per_page);
  if (results.end != SearchEnd::kAnswered) {
    page.outcome = ending_outcome(results);
    return page;
  }
  // The page's first position, counted from 0: page 3 at 10 a page has first_rank() 21, so
  // positions 20 to 29 are shown.
  const int64_t first = page.first_rank() - 1;
  int64_t at = 0;
  bool too_common = false;
  for (size_t i = 0; i < results.indexes.size(); ++i) {
    const IndexResults& index = results.indexes[i];
    page.total += index.total;
    too_common = too_common || index.outcome == IndexOutcome::kWordTooCommon;
    const bool stemmed = index.stemmed;
    for (const SearchHit& hit : index.hits) {
      if (at >= first && at < first + hits_per_page) page.hits.push_back(ShownHit{&hit, stemmed, i});
      // Counts on across index files, so a page can begin in one file's hits and end in the next
      // one's.
      ++at;
    }
  }
  // Rounds up: 21 hits at 10 a page give (21 + 9) / 10 = 3 pages, and 0 hits give 0. hits_per_page
  // must not be 0.
  page.pages = static_cast<int>((page.total + hits_per_page - 1) / hits_per_page);
  if (page.total == 0) {
    page.outcome = {too_common ? "too-common" : "no-results", ""};
  } else if (request.page > page.pages) {
    page.outcome = {"past-last-page", ""};
  } else {
    page.outcome = {page.total == 1 ? "hits-one" : "hits-many", ""};
  }
  return page;
}

std::string hit_link(const WebConfig& config, const std::string& path) {
  for (const LinkPrefix& p : config.link_prefixes) {
    // The first match ends the search, so a longer prefix must be listed before a shorter one that
    // it starts with.
    if (starts_with(path, p.from)) return safe_link(p.to + path.substr(p.from.size()));
  }
  return safe_link(path);
}

std::string hit_address(const WebConfig& config, const std::string& path) {
  for (const LinkPrefix& p : config.link_prefixes) {
    if (!starts_with(path, p.from)) continue;
    std::string mapped = p.to + path.substr(p.from.size());
    // safe_link serves only as a test here; the address is returned as it reads.
    return safe_link(mapped).empty() ? std::string() : mapped;
  }
  return path;
}

}  // namespace kwest::web
