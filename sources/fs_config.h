// The file-system source's own configuration: the IndexOnly suffixes and the
// five kinds of FileRules patterns, read from the lines that no core
// directive took.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/directive_table.h"

namespace kwest {

struct FsRules {
  std::vector<std::string> index_only;          // suffixes; empty: no restriction
  std::vector<std::string> pathname_contains;   // full path matches: skip the entry
  std::vector<std::string> directory_contains;  // an entry name matches: skip the directory
  std::vector<std::string> filename_contains;   // the name matches: skip the entry
  std::vector<std::string> title_contains;      // an HTML file's title matches: skip it
  std::vector<std::string> filename_is;         // the name matches: skip the entry
};

// The file-system source's directives in matching order.
std::span<const Directive<FsRules>> fs_directives();

// True when the line was an IndexOnly or FileRules directive and was applied.
bool fs_parse_config_line(FsRules& rules, std::string_view line);

// The first FileRules pattern that the pattern check refuses, or nullptr.
// Such a pattern would be matched against every name of a walk, so the
// configuration reader ends the run on it at once.
const std::string* find_refused_file_rule(const FsRules& rules);

}  // namespace kwest
