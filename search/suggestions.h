// "Did you mean": for a query that found nothing, the query with each word
// that no index holds replaced by the closest word that one does (at most
// two edits away: letters inserted, removed or changed), the word held by
// more documents first, then the nearer one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "search/deadline.h"

#include "config/settings.h"

namespace kwest {

// The edit distance of a and b counted in bytes, or limit + 1 when it is
// more than limit.
int bounded_edit_distance(std::string_view a, std::string_view b, int limit);

// The suggested query, "" when no word has a close neighbour or the
// deadline passes first (deadline.found_passed() then tells). Only the
// query's plain words (no operators, wildcards or meta names), at most
// kMostSuggestedWords of them, are replaced; the rest stays as typed.
constexpr size_t kMostSuggestedWords = 8;
std::string suggest_query(std::string_view query, const std::vector<std::string>& index_files, const Settings& settings,
                          Deadline& deadline);
// Without a time limit.
std::string suggest_query(std::string_view query, const std::vector<std::string>& index_files,
                          const Settings& settings);

}  // namespace kwest
