/*
 * Ties each IndexOnly and FileRules spelling to the FsRules list its values are appended to. One
 * table holds the whole mapping; fs_parse_config_line passes it with the line to the shared
 * directive code, and find_refused_file_rule looks through the pattern lists filled that way.
 */
#include "sources/fs_config.h"

#include "config/pattern_check.h"
#include "core/text.h"

namespace kwest {
namespace {

template <std::vector<std::string> FsRules::*list>
constexpr DirectiveTarget<FsRules> list_field{append_values<list>, field_default<list>};

using M = DirectiveMatch;
using V = DirectiveValue;

// A FileRules line names its kind anywhere in it, and the patterns follow the
// kind's words; a FileRules line of no known kind is a bad directive.
const Directive<FsRules> kFsDirectives[] = {
    {"IndexOnly", M::kAnywhere, V::kList, list_field<&FsRules::index_only>,
     "suffixes of the only files to index; none: every file"},
    {"FileRules", M::kAnywhere, V::kList, list_field<&FsRules::pathname_contains>, "patterns of full paths to skip",
     "pathname contains"},
    {"FileRules", M::kAnywhere, V::kList, list_field<&FsRules::directory_contains>,
     "patterns of entry names whose directory is skipped", "directory contains"},
    {"FileRules", M::kAnywhere, V::kList, list_field<&FsRules::filename_contains>, "patterns of names to skip",
     "filename contains"},
    {"FileRules", M::kAnywhere, V::kList, list_field<&FsRules::title_contains>,
     "patterns of HTML titles whose file is skipped", "title contains"},
    {"FileRules", M::kAnywhere, V::kList, list_field<&FsRules::filename_is>, "patterns of names to skip",
     "filename is"},
};

}  // namespace

std::span<const Directive<FsRules>> fs_directives() { return kFsDirectives; }

bool fs_parse_config_line(FsRules& rules, std::string_view line) {
  return apply_directive_line(fs_directives(), line, rules);
}

// index_only is left out because its entries are suffixes compared as text, not patterns. The
// kinds are searched in the order below, not in configuration order: a refused pathname pattern is
// returned before a refused title pattern read earlier. The result points into rules, so it holds
// only while that list is unchanged.
const std::string* find_refused_file_rule(const FsRules& rules) {
  for (const auto* list : {&rules.pathname_contains, &rules.directory_contains, &rules.filename_contains,
                           &rules.title_contains, &rules.filename_is}) {
    for (const std::string& pattern : *list)
      if (!pattern_refusal(pattern).empty()) return &pattern;
  }
  return nullptr;
}

}  // namespace kwest
