/*
 * Turns the configuration text into a WebConfig, one directive a line. The file is read whole
 * under a size limit, each line is split into values and applied, and a bad line adds a numbered
 * message without ending the run, so one pass reports them all. Checks across lines wait until
 * every line has been taken. Callers must go by the returned result, since good lines change the
 * WebConfig even when others fail.
 */
#include "web/web_config.h"

#include <cerrno>
#include <cmath>
#include <sstream>

#include "core/chars.h"
#include "core/files.h"
#include "core/text.h"

namespace kwest::web {
namespace {

// A configuration file larger than this is not a configuration file.
constexpr size_t kMaxConfigBytes = 1 << 20;
constexpr double kMaxTimeLimitSeconds = 3600;

// The line's values: blank-separated, or in double quotes to hold blanks.
std::vector<std::string> split_values(std::string_view line) {
  // A quote counts only at the start of a value, and there is no escape for one inside: IndexSet
  // docs "my files.idx" gives three values, while a"b c" gives a"b and c". An unclosed quote takes
  // the rest of the line, and "" gives an empty value.
  std::vector<std::string> values;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string value;
    if (line[i] == '"') {
      const size_t end = line.find('"', i + 1);
      value = line.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
      i = end == std::string_view::npos ? line.size() : end + 1;
    } else {
      const size_t end = line.find_first_of(" \t", i);
      value = line.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
      i = end == std::string_view::npos ? line.size() : end;
    }
    values.push_back(std::move(value));
  }
  return values;
}

// The text after the directive word, blanks around it removed.
std::string rest_of_line(std::string_view line) {
  size_t start = line.find_first_of(" \t");
  if (start == std::string_view::npos) return "";
  start = line.find_first_not_of(" \t", start);
  if (start == std::string_view::npos) return "";
  size_t end = line.find_last_not_of(" \t\r");
  return std::string(line.substr(start, end + 1 - start));
}

bool parse_count(const std::string& text, int low, int high, int& value) {
  // At most nine digits keeps std::stoi within an int: 999999999 fits, so it cannot throw on a
  // long number. `value` is written only on success, so callers can pass a configuration field
  // directly.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const int v = std::stoi(text);
  if (v < low || v > high) return false;
  value = v;
  return true;
}

bool parse_seconds(const std::string& text, int& ms) {
  // The character check keeps out what strtod would otherwise take: signs, exponents, hexadecimal,
  // "inf" and "nan".
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // strtod stops at the second point of "1.2.3" and at once on ".", so *end is not the terminator
  // and both are refused.
  if (*end != '\0' || !(seconds > 0) || seconds > kMaxTimeLimitSeconds) return false;
  ms = static_cast<int>(std::lround(seconds * 1000));
  // "1.5" gives 1500. "0.0004" is above 0 but rounds to 0 ms, so it is refused here.
  return ms > 0;
}

bool valid_set_name(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    // Where char is signed, bytes above 127 would be negative; the cast gives the letter and digit
    // tests the byte's own value.
    const unsigned char b = static_cast<unsigned char>(c);
    if (!is_letter(b) && !is_digit(b) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

// Applies one line; "" when it was good, otherwise what is wrong with it.
std::string apply_line(std::string_view line, WebConfig& config) {
  const std::vector<std::string> v = split_values(line);
  // The caller passes a line that starts at a non-blank character, so there is at least one value
  // and v[0] exists. A blank line must not come here.
  const std::string& word = v[0];
  const size_t args = v.size() - 1;
  if (equals_nocase(word, "IndexSet")) {
    // The count is tested before v[1] is read; the other branches rely on the same order.
    if (args < 2 || !valid_set_name(v[1])) return "IndexSet needs a name (letters, digits, - _ .) and index files";
    if (config.find_set(v[1])) return "IndexSet " + v[1] + " is given twice";
    // Sets and link prefixes add up over the lines, and a repeated set name is refused. For the
    // other directives, a later line replaces the earlier value.
    config.sets.push_back(IndexSet{v[1], std::vector<std::string>(v.begin() + 2, v.end())});
  } else if (equals_nocase(word, "DefaultSet")) {
    if (args != 1) return "DefaultSet needs one set name";
    // The name is not looked up yet, so DefaultSet may stand above the IndexSet it names;
    // check_whole() does the lookup.
    config.default_set = v[1];
  } else if (equals_nocase(word, "HitsPerPage")) {
    if (args != 1 || !parse_count(v[1], 1, kMaxHitsPerPage, config.hits_per_page))
      return "HitsPerPage needs a number from 1 to " + std::to_string(kMaxHitsPerPage);
  } else if (equals_nocase(word, "Properties")) {
    if (args == 0) return "Properties needs property names";
    config.properties.assign(v.begin() + 1, v.end());
  } else if (equals_nocase(word, "SiteName")) {
    // Taken from the raw line, not from the split values, so the name needs no quotes, keeps its
    // inner blanks, and shows any quotes typed. With nothing after the word, it replaces the
    // default name with "".
    config.site_name = rest_of_line(line);
  } else if (equals_nocase(word, "LinkPrefix")) {
    if (args != 2) return "LinkPrefix needs the stored prefix and the link prefix";
    config.link_prefixes.push_back(LinkPrefix{v[1], v[2]});
  } else if (equals_nocase(word, "Templates")) {
    if (args != 1) return "Templates needs one folder";
    config.templates_dir = v[1];
  } else if (equals_nocase(word, "TimeLimit")) {
    if (args != 1 || !parse_seconds(v[1], config.time_limit_ms)) return "TimeLimit needs seconds above 0, at most 3600";
  } else if (equals_nocase(word, "Threads")) {
    if (args != 1 || !parse_count(v[1], 1, kMaxThreads, config.threads))
      return "Threads needs a number from 1 to " + std::to_string(kMaxThreads);
  } else if (equals_nocase(word, "Charset")) {
    if (args != 1 || (!equals_nocase(v[1], "windows-1252") && !equals_nocase(v[1], "utf-8")))
      return "Charset needs windows-1252 or utf-8";
    config.charset = equals_nocase(v[1], "utf-8") ? Charset::kUtf8 : Charset::kWindows1252;
    config.charset_given = true;
  } else if (equals_nocase(word, "Ranking")) {
    if (args != 1 || (!equals_nocase(v[1], "relevance") && !equals_nocase(v[1], "index")))
      return "Ranking needs relevance or index";
    config.ranking = equals_nocase(v[1], "index") ? Ranking::kIndex : Ranking::kRelevance;
  } else if (equals_nocase(word, "ShowScore") || equals_nocase(word, "ShowSize") || equals_nocase(word, "ShowParts")) {
    if (args != 1 || (!equals_nocase(v[1], "yes") && !equals_nocase(v[1], "no"))) return word + " needs yes or no";
    // The branch admits just three words, so the last arm can only be ShowParts. A fourth word
    // added above needs its own arm here.
    bool& field = equals_nocase(word, "ShowScore")  ? config.show_score
                  : equals_nocase(word, "ShowSize") ? config.show_size
                                                    : config.show_parts;
    field = equals_nocase(v[1], "yes");
  } else if (equals_nocase(word, "BaseURL")) {
    // rfind with position 0 tests only the beginning of the text. Unlike the directive words, the
    // scheme must be in lower case.
    if (args != 1 || (v[1].rfind("http://", 0) != 0 && v[1].rfind("https://", 0) != 0))
      return "BaseURL needs one http or https address";
    config.base_url = v[1];
  } else {
    return "unknown directive";
  }
  return "";
}

// The checks that need the whole file.
std::string check_whole(WebConfig& config) {
  if (config.sets.empty()) return "no IndexSet is given\n";
  if (config.default_set.empty()) config.default_set = config.sets.front().name;
  if (!config.find_set(config.default_set)) return "DefaultSet names no IndexSet: " + config.default_set + "\n";
  return "";
}

}  // namespace

// Set names are compared with regard to case. The pointer leads into `sets`, so it must not be
// kept across a change to that vector.
const IndexSet* WebConfig::find_set(const std::string& name) const {
  for (const IndexSet& s : sets) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::string parse_web_config(const std::string& text, WebConfig& config) {
  std::string messages;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Blank and comment lines are counted too, so the number in a message matches the line in an
    // editor.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    // '#' begins a comment only as the first non-blank character; later in a line it is part of a
    // value.
    if (first == std::string::npos || line[first] == '#') continue;
    const std::string problem = apply_line(std::string_view(line).substr(first), config);
    if (!problem.empty()) messages += "line " + std::to_string(number) + ": " + problem + "\n";
  }
  // Skipped after a bad line, since a refused IndexSet would otherwise bring a second, misleading
  // message that no set is given.
  if (messages.empty()) messages = check_whole(config);
  return messages;
}

bool read_web_config(const std::string& path, WebConfig& config, std::string& message) {
  // Opened as documents are, never waiting: a FIFO or a device named as the
  // configuration would hold the program before it answered anything.
  ByteReader in;
  const bool opened = in.open_without_blocking(path);
  // errno is saved at once, because the calls that follow may overwrite it before the message is
  // built.
  const int error = errno;
  if (!opened || !in.is_regular()) {
    const std::string why = !opened              ? error_text(error)
                            : is_directory(path) ? "it is a directory"
                                                 : "it is not a regular file";
    message = "cannot read the configuration file " + path + ": " + why + "\n";
    return false;
  }
  // The extra byte tells a file of exactly 1048576 bytes, which is accepted, from a longer one,
  // which fills the buffer and is refused.
  std::string text(kMaxConfigBytes + 1, '\0');
  text.resize(in.read(text.data(), text.size()));
  if (text.size() > kMaxConfigBytes) {
    message = path + ": the configuration file is too large\n";
    return false;
  }
  const std::string problems = parse_web_config(text, config);
  if (problems.empty()) return true;
  message = path + ": " + problems;
  return false;
}

}  // namespace kwest::web
