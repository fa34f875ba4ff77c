/*
 * Reduces a server's robots.txt to a list of path prefixes and tests URLs against it. fetch_robots
 * retrieves the file through the spider and parse_robots stores the outcome in the ServerEntry;
 * robots_disallowed reads the prefixes from the entry that server_entry gives for a URL.
 */
#include "sources/robots.h"

#include "core/chars.h"
#include "core/text.h"
#include "sources/crawler.h"
#include "sources/url_parts.h"

namespace kwest {
namespace {

// robots.txt is read in pieces of at most this many bytes; a longer line
// reads as several lines.
constexpr size_t kRobotsLine = 2000;

enum class Section { kStart, kAgents, kRules };
enum class Match { kOwn, kStar, kOther };

}  // namespace

// The result is a view into line and must not outlive it. With name_length 9, "Disallow:  /tmp "
// gives "/tmp"; a line with nothing after the name gives an empty view.
std::string_view robots_field_value(std::string_view line, size_t name_length) {
  if (name_length >= line.size()) return {};
  std::string_view value = line.substr(name_length);
  size_t begin = 0;
  while (begin < value.size() && is_space(static_cast<unsigned char>(value[begin]))) ++begin;
  size_t end = value.size();
  while (end > begin && is_space(static_cast<unsigned char>(value[end - 1]))) --end;
  return value.substr(begin, end - begin);
}

void parse_robots(ByteReader& stream, ServerEntry& entry) {
  constexpr std::string_view kAgentField = "user-agent:";
  constexpr std::string_view kDisallowField = "disallow:";
  entry.robots_agent.clear();
  Section section = Section::kStart;
  Match match = Match::kOther;
  std::string line;
  while (stream.read_line(line, kRobotsLine)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (starts_nocase(line, kAgentField)) {
      // Agent lines in a row share one record, so the match is reset only when rules have come
      // between them.
      if (section == Section::kRules) {
        if (match == Match::kOwn) return;  // this crawler's record is complete
        match = Match::kOther;
      }
      section = Section::kAgents;
      if (match == Match::kOwn) continue;
      std::string_view value = robots_field_value(line, kAgentField.size());
      if (equals_nocase(value, kRobotsAgent)) {
        match = Match::kOwn;
        // The crawler's own record replaces the rules gathered from a "*" record instead of adding
        // to them.
        entry.disallowed.clear();
        entry.robots_agent.assign(value);
      } else if (value == "*") {
        match = Match::kStar;
        entry.robots_agent = "*";
      }
    } else if (starts_nocase(line, kDisallowField)) {
      section = Section::kRules;
      if (match == Match::kOther) continue;
      std::string_view value = robots_field_value(line, kDisallowField.size());
      // An empty value forbids nothing. Stored, it would be a prefix of every path and shut out
      // the whole server.
      if (!value.empty()) entry.disallowed.emplace_back(value);
    }
  }
}

void fetch_robots(const CrawlContext& context, ServerEntry& entry) {
  // Methods compare without case everywhere else, so a site reached as
  // HTTP://... is crawled; its robots.txt must be obeyed as well.
  if (!starts_nocase(entry.base, "http")) return;
  std::string line;
  // The file name is joined on directly, so base must end with '/'.
  int status = run_spider(context, entry, entry.base + "robots.txt", line);
  const ResultDirectory& results = *context.crawl.results;
  if (status == 200) {
    ByteReader stream;
    if (stream.open(results.contents_file())) parse_robots(stream, entry);
  }
  results.remove_results();
}

bool robots_disallowed(const CrawlContext& context, std::string_view url) {
  ServerEntry* entry = server_entry(context, url);
  // A URL without a server entry counts as disallowed.
  if (!entry) return true;
  std::string_view path = url_path(url).value_or(std::string_view());
  for (const std::string& prefix : entry->disallowed) {
    // Bytes are compared exactly, with case: "/tmp" covers "/tmp/x" and "/tmpfile" but not "/Tmp".
    // A path shorter than the prefix simply compares unequal.
    if (path.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace kwest
