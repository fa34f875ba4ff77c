/*
 * Turns a raw query string into a checked SearchRequest. The string is split and decoded into
 * pairs first, then each pair is matched by name, and the first bad one ends the work with a
 * reason. After a failure the request may be untouched or half filled, so only the problem text is
 * of use.
 */
#include "web/request.h"

#include "core/chars.h"
#include "search/query_parser.h"
#include "search/structure_mask.h"

namespace kwest::web {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool decode_component(std::string_view text, std::string& out, std::string& problem) {
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      // The length test comes first, so both digits exist when they are read: for "%4" i + 2 is 2,
      // the size is 2, and it is refused.
      if (i + 2 >= text.size() || hex_value(text[i + 1]) < 0 || hex_value(text[i + 2]) < 0) {
        problem = "a '%' in the request is not followed by two hexadecimal digits";
        return false;
      }
      // %C3 gives 12 * 16 + 3 = 195, one raw byte; no charset is checked here.
      c = static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // Decoded bytes are not looked at again: %2B stays a plus, and %2541 becomes the text %41.
      i += 2;
    }
    // Tested after decoding, so a raw NUL and %00 are both refused.
    if (c == '\0') {
      problem = "the request holds a NUL byte";
      return false;
    }
    out.push_back(c);
  }
  return true;
}

bool parse_page(const std::string& text, int& page) {
  // Five characters are enough for kMaxPage and, once all are digits, keep std::stoi from
  // overflowing and throwing.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (!is_digit(static_cast<unsigned char>(c))) return false;
  }
  page = std::stoi(text);
  return page >= 1 && page <= kMaxPage;
}

// Adds -t letters, keeping each once and in kTagLetters order.
bool add_parts(const std::string& letters, std::string& parts) {
  // The letters are all checked before parts changes, so a bad one leaves it as it was.
  for (char c : letters) {
    if (!find_tag_letter(c)) return false;
  }
  std::string merged;
  for (const TagLetter& t : kTagLetters) {
    // Looking in parts too makes repeated parameters add up: t=H followed by t=e keeps both
    // letters.
    if (letters.find(t.letter) != std::string::npos || parts.find(t.letter) != std::string::npos)
      merged.push_back(t.letter);
  }
  parts = std::move(merged);
  return true;
}

}  // namespace

bool decode_query_string(std::string_view raw, Params& params, std::string& problem) {
  params.clear();
  while (!raw.empty()) {
    // Splitting comes before decoding, so an encoded %26 or %3D stays inside its name or value.
    const size_t amp = raw.find('&');
    const std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first '=' splits: a=b=c is the name a with the value b=c, and a pair without one
    // gets an empty value.
    const size_t eq = pair.find('=');
    std::string name, value;
    if (!decode_component(pair.substr(0, eq), name, problem)) return false;
    if (eq != std::string_view::npos && !decode_component(pair.substr(eq + 1), value, problem)) return false;
    params.emplace_back(std::move(name), std::move(value));
  }
  return true;
}

bool parse_search_request(std::string_view raw, const WebConfig& config, SearchRequest& request, std::string& problem) {
  if (raw.size() > kMaxQueryString) {
    problem = "the request is too long";
    return false;
  }
  Params params;
  if (!decode_query_string(raw, params, problem)) return false;
  request = SearchRequest{};
  request.set = config.default_set;
  std::vector<std::string> seen;
  for (auto& [name, value] : params) {
    const bool single = name == "q" || name == "set" || name == "page" || name == "format";
    if (single) {
      for (const std::string& s : seen) {
        if (s == name) {
          problem = "the parameter " + name + " is given twice";
          return false;
        }
      }
      seen.push_back(name);
    }
    if (name == "q") {
      request.query = std::move(value);
      if (request.query.size() > kMaxQuery) request.query.resize(kMaxQuery);
    } else if (name == "set") {
      if (!config.find_set(value)) {
        problem = "there is no index set of that name";
        return false;
      }
      request.set = std::move(value);
    } else if (name == "t") {
      if (!add_parts(value, request.parts)) {
        problem = "t takes only the letters t H B c h e";
        return false;
      }
    } else if (name == "page") {
      if (!parse_page(value, request.page)) {
        problem = "page must be a number from 1 to " + std::to_string(kMaxPage);
        return false;
      }
    } else if (name == "format") {
      // An empty format is accepted and leaves the default, html.
      if (value == "json") {
        request.format = AnswerFormat::kJson;
      } else if (value != "html" && !value.empty()) {
        problem = "format must be html or json";
        return false;
      }
    }
  }
  return true;
}

}  // namespace kwest::web
