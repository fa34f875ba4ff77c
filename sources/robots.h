// Robots exclusion: each site's robots.txt is fetched once, when the crawler
// first meets the site, and the path prefixes it forbids to this crawler are
// kept in the site's entry. The crawler answers to the user-agent name
// "dedovizezud" and, failing a record for that name, to the "*" records.
#pragma once

#include <string_view>

#include "core/files.h"
#include "sources/crawl_state.h"
#include "sources/crawler.h"

namespace kwest {

// The user-agent name this crawler answers to in robots.txt.
inline constexpr std::string_view kRobotsAgent = "dedovizezud";

// Fetches the site's robots.txt through the spider (a fetch that counts for
// the site's delay) and reads its rules into the entry. A site whose base
// does not begin with "http", or whose robots.txt cannot be retrieved, has
// no rules.
void fetch_robots(const CrawlContext& context, ServerEntry& entry);

// Reads a robots.txt text into the entry: the first record naming this
// crawler wins and ends the reading; without one, the rules of every "*"
// record are combined. Lines that do not parse are ignored.
void parse_robots(ByteReader& stream, ServerEntry& entry);

// The value of the field at the start of the line: after the field name's
// length, with surrounding white space removed (a trailing comment stays).
std::string_view robots_field_value(std::string_view line, size_t name_length);

// True when the URL may not be retrieved: it has no site, or its path begins
// with one of the site's forbidden prefixes (bytes compared, case matters).
// Meeting a new site fetches its robots.txt.
bool robots_disallowed(const CrawlContext& context, std::string_view url);

}  // namespace kwest
