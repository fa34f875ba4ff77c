// A search request as the gateway takes it: the parameters of the query string
// decoded strictly and checked. Every value comes from anyone who can reach
// the page, so anything malformed is refused rather than guessed at.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/web_config.h"

namespace kwest::web {

// A query string longer than this is refused before it is decoded.
constexpr size_t kMaxQueryString = 16 * 1024;
// Pages beyond this are refused: no one pages that far, and the engine would
// have to rank that many hits first.
constexpr int kMaxPage = 10000;
enum class AnswerFormat { kHtml, kJson };

struct SearchRequest {
  std::string query;  // q, cut at the engine's query limit
  std::string set;    // set: the name of an IndexSet (the default set when absent)
  std::string parts;  // t: -t letters, each at most once, in kTagLetters order; "" searches the whole file
  int page = 1;       // page, from 1
  AnswerFormat format = AnswerFormat::kHtml;
};

using Params = std::vector<std::pair<std::string, std::string>>;

// Splits and percent-decodes an application/x-www-form-urlencoded string ('+'
// is a blank). False with the reason when a '%' is not followed by two hex
// digits or a value decodes to a NUL byte.
bool decode_query_string(std::string_view raw, Params& params, std::string& problem);

// Reads the search parameters; unknown names are ignored. False with the
// reason for a bad value: a repeated parameter (t excepted: check boxes send
// one each), an unknown set or -t letter (those of kTagLetters), a page that is not a number from 1
// to kMaxPage, a format other than html or json.
bool parse_search_request(std::string_view raw, const WebConfig& config, SearchRequest& request, std::string& problem);

}  // namespace kwest::web
