#include "sources/crawler.h"

#include "core/run_end.h"

namespace kwest {

void http_crawl(Engine&, const std::string&) { fatal_error("Crawling web sites is not available in this build."); }

}  // namespace kwest
