/*
 * Turns the crawler's configuration lines into HttpSettings through one directive table. Numbers
 * and tmpdir are stored by the shared setters; the spider directory and the server groups need
 * handlers of their own, defined ahead of the table.
 */
#include "sources/http_config.h"

#include "core/text.h"

namespace kwest {
namespace {

// The spider script's path is the directory followed by its name, so a
// directory without a closing '/' gets one.
void set_spider_directory(HttpSettings& settings, std::string_view value) {
  std::string& directory = settings.spider_directory;
  // The cut comes before the slash is added, so the slash is never lost: a value of 2500 bytes is
  // cut to 1999 and ends up 2000 long. An empty value stays empty rather than becoming the root
  // directory.
  directory = value.substr(0, kMaxCrawlerDirectory);
  if (!directory.empty() && directory.back() != '/') directory.push_back('/');
}

// Each line is one group of servers; the newest group is looked at first.
void add_equivalent_servers(HttpSettings& settings, std::string_view values) {
  std::vector<std::string> group;
  for_each_value(values, [&](const std::string& v) { group.push_back(v); });
  // Inserting at the front puts later lines first: the lines "a b" and then "c d" leave the groups
  // {c, d}, {a, b}.
  settings.equivalent_servers.insert(settings.equivalent_servers.begin(), std::move(group));
}

using M = DirectiveMatch;
using V = DirectiveValue;

template <int HttpSettings::*field>
constexpr DirectiveTarget<HttpSettings> number_field{set_number<field>, field_default<field>};

const Directive<HttpSettings> kHttpDirectives[] = {
    {"maxdepth", M::kAtStart, V::kNumber, number_field<&HttpSettings::maxdepth>,
     "one more than the largest depth of a retrieved page; 0: no limit"},
    {"delay", M::kAtStart, V::kNumber, number_field<&HttpSettings::delay>,
     "seconds between two retrievals from one server"},
    {"tmpdir", M::kAtStart, V::kText,
     handled_by(set_text<&HttpSettings::tmpdir, kMaxCrawlerDirectory>, field_default<&HttpSettings::tmpdir>),
     "directory in which the spider's results are kept"},
    {"spiderdirectory", M::kAtStart, V::kText,
     handled_by(set_spider_directory, field_default<&HttpSettings::spider_directory>),
     "directory holding the spider script"},
    {"equivalentserver", M::kLeading, V::kList, handled_by(add_equivalent_servers),
     "method://server texts that count as one site"},
};

}  // namespace

std::span<const Directive<HttpSettings>> http_directives() { return kHttpDirectives; }

std::string default_spider_directory() {
  std::string directory = KWEST_SPIDER_DIR;
  // The test for empty must come first, as back() needs at least one character. Unlike a
  // configured value, an empty build setting becomes "/".
  if (directory.empty() || directory.back() != '/') directory.push_back('/');
  return directory;
}

bool http_parse_config_line(HttpSettings& settings, std::string_view line) {
  return apply_directive_line(http_directives(), line, settings);
}

}  // namespace kwest
