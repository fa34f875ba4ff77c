#include "sources/fs_config.h"

#include "core/text.h"

namespace kwest {
namespace {

void append_values_after(std::vector<std::string>& list, std::string_view line, size_t at, size_t length) {
  for_each_value(line.substr(at + length), [&](const std::string& v) { list.push_back(v); });
}

}  // namespace

bool fs_parse_config_line(FsRules& rules, std::string_view line) {
  if (size_t at = find_nocase(line, "IndexOnly"); at != kNotFound) {
    append_values_after(rules.index_only, line, at, 9);
    return true;
  }
  if (find_nocase(line, "FileRules") == kNotFound) return false;
  struct Kind {
    std::string_view keyword;
    std::vector<std::string>* list;
  };
  const Kind kinds[] = {
      {"pathname contains", &rules.pathname_contains},
      {"directory contains", &rules.directory_contains},
      {"filename contains", &rules.filename_contains},
      {"title contains", &rules.title_contains},
      {"filename is", &rules.filename_is},
  };
  for (const Kind& kind : kinds) {
    if (size_t at = find_nocase(line, kind.keyword); at != kNotFound) {
      append_values_after(*kind.list, line, at, kind.keyword.size());
      return true;
    }
  }
  return false;
}

}  // namespace kwest
