/*
 * Tries a line against the crawler's directives in turn and stores the value in HttpSettings. A
 * later line replaces a single setting, while server groups pile up.
 */
#include "sources/http_config.h"

#include "core/text.h"

namespace kwest {

bool http_parse_config_line(HttpSettings& settings, std::string_view line) {
  std::string value;
  if (directive_value(line, "maxdepth", value)) {
    settings.maxdepth = parse_int(value);
    return true;
  }
  if (directive_value(line, "delay", value)) {
    settings.delay = parse_int(value);
    return true;
  }
  if (directive_value(line, "tmpdir", value)) {
    settings.tmpdir = value.substr(0, 1999);
    return true;
  }
  if (directive_value(line, "spiderdirectory", value)) {
    settings.spider_directory = value.substr(0, 1999);
    // The cut comes before the slash is added, so the stored directory can be 2000 bytes long.
    if (!settings.spider_directory.empty() && settings.spider_directory.back() != '/')
      settings.spider_directory.push_back('/');
    return true;
  }
  constexpr std::string_view kEquivalent = "equivalentserver";
  if (starts_nocase(line, kEquivalent)) {
    std::vector<std::string> group;
    for_each_value(line.substr(kEquivalent.size()), [&](const std::string& v) { group.push_back(v); });
    // Groups A and then B are kept as B, A.
    settings.equivalent_servers.insert(settings.equivalent_servers.begin(), std::move(group));
    return true;
  }
  return false;
}

}  // namespace kwest
