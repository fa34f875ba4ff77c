// The JSON form of an answer, for scripts and other front ends: the request,
// the paging, what the search came to, each index file's header values and
// number of hits, and the page's hits with all their fields. Texts are the
// stored bytes, read in the configured character set and written as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/hit_text.h"
#include "web/request.h"
#include "web/result_page.h"
#include "web/searcher.h"
#include "web/web_config.h"

namespace kwest::web {

// message: the outcome's text, without markup.
std::string json_answer(const SearchRequest& request, const ResultPage& page, const SearchResults& results,
                        const std::string& message, const WebConfig& config, const PageNotes& notes = {},
                        const std::vector<std::optional<Excerpt>>& excerpts = {});

// The answer to a search that ended without results (past the time limit,
// or failed): the outcome's key and its message.
std::string json_ending(std::string_view outcome, const std::string& message, Charset charset);

}  // namespace kwest::web
