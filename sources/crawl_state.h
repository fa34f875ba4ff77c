// CrawlState is what the crawler keeps for the whole run, across start URLs:
// the pages already queued and the sites with their delays and robots rules.
#pragma once

namespace kwest {

struct CrawlState {};

}  // namespace kwest
