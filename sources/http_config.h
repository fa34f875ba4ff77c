// The crawler's own configuration: depth, delay, the directories of the
// spider's result files and of the spider script, and the groups of servers
// that count as one site.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/directive_table.h"

namespace kwest {

// Longer tmpdir and spiderdirectory values are cut to this many bytes.
constexpr size_t kMaxCrawlerDirectory = 1999;

// Where Kwest's own spider script lies: sources/spider/ of the source tree
// for a build tree, the installed copy once installed (the build's
// KWEST_SPIDER_DIR). Never the current directory, where anybody may have
// left a script of the same name. Ends with '/'.
std::string default_spider_directory();

struct HttpSettings {
  int maxdepth = 5;                                           // largest depth retrieved is maxdepth - 1; 0: no limit
  int delay = 60;                                             // seconds between two retrievals from one site
  std::string tmpdir = "/var/tmp";                            // where the spider's result directory is made
  std::string spider_directory = default_spider_directory();  // holds the spider script; ends with '/' unless empty
  // Groups of method://server strings; the newest group first.
  std::vector<std::vector<std::string>> equivalent_servers;
};

// The crawler's directives in matching order.
std::span<const Directive<HttpSettings>> http_directives();

// True when the line was one of the crawler's directives and was applied.
bool http_parse_config_line(HttpSettings& settings, std::string_view line);

}  // namespace kwest
