// The HTTP crawler: walks a web site breadth first from a start URL through
// the external spider script and hands every retrieved document to the
// document parser.
#pragma once

#include <string>

namespace kwest {

struct Engine;

// Crawls from one start URL.
void http_crawl(Engine& engine, const std::string& start_url);

}  // namespace kwest
