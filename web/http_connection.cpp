#include "web/http_connection.h"

#include <algorithm>
#include <string_view>

#include "core/chars.h"
#include "core/text.h"

namespace kwest::web {
namespace {

constexpr int kUriTooLong = 414;
constexpr int kHeadTooLarge = 431;
constexpr int kBodyTooLarge = 413;
constexpr int kBadRequest = 400;

bool valid_method(std::string_view m) {
  if (m.empty() || m.size() > 16) return false;
  for (char c : m) {
    if (!is_upper(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool valid_target(std::string_view t) {
  if (t.empty() || t[0] != '/') return false;
  for (char c : t) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (is_control(b) || b == ' ' || b >= 0x80) return false;
  }
  return true;
}

// A header name: letters, digits and the few marks a token may hold; no
// blank before its colon, which would let two readers disagree on the name.
bool valid_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (!is_letter(b) && !is_digit(b) && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos)
      return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The next line of a head, without its LF and the CR before it; false for
// a line that holds a CR anywhere else.
bool next_line(std::string_view& rest, std::string_view& line) {
  const size_t end = rest.find('\n');
  line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line.find('\r') == std::string_view::npos;
}

// The end of the blank lines (CR LF or LF) that may come before a request
// line, looked for from `at`, where whole blank lines end.
size_t blank_prefix(std::string_view input, size_t at = 0) {
  while (at < input.size()) {
    if (input[at] == '\n') {
      ++at;
    } else if (input[at] == '\r' && at + 1 < input.size() && input[at + 1] == '\n') {
      at += 2;
    } else {
      break;
    }
  }
  return at;
}

// Where a head ends: the LF of its last line, and the position after the
// blank line that follows it.
struct HeadEnd {
  size_t last_lf = std::string_view::npos;
  size_t after = 0;
};

// Looks for the end of a head from `from` on; `from` becomes the place where
// a later look goes on (an LF whose next bytes have not come yet).
HeadEnd find_head_end(std::string_view input, size_t& from) {
  for (size_t at = input.find('\n', from); at != std::string_view::npos; at = input.find('\n', at + 1)) {
    if (at + 1 == input.size() || (input[at + 1] == '\r' && at + 2 == input.size())) {
      from = at;
      return HeadEnd{};
    }
    if (input[at + 1] == '\n') return HeadEnd{at, at + 2};
    if (input[at + 1] == '\r' && input[at + 2] == '\n') return HeadEnd{at, at + 3};
  }
  from = input.size();
  return HeadEnd{};
}

// The refusal of bytes that hold no head within the limit: the request line
// alone is too long, or the head.
int oversized(std::string_view input, size_t start) {
  return input.find('\n', start) >= kMaxRequestHead ? kUriTooLong : kHeadTooLarge;
}

// Parses the request line and headers (the head up to the LF of its last
// line). Returns 0, or the status of the refusal.
int parse_head(std::string_view head, HttpRequest& request, bool& keep_alive, size_t& body_length) {
  std::string_view rest = head, line;
  if (!next_line(rest, line)) return kBadRequest;
  const size_t s1 = line.find(' ');
  const size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
  if (s2 == std::string_view::npos || line.find(' ', s2 + 1) != std::string_view::npos) return kBadRequest;
  const std::string_view method = line.substr(0, s1), target = line.substr(s1 + 1, s2 - s1 - 1),
                         version = line.substr(s2 + 1);
  if (!valid_method(method) || !valid_target(target)) return kBadRequest;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return kBadRequest;
  keep_alive = version == "HTTP/1.1";
  request = HttpRequest{};
  request.method = method;
  const size_t question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string_view::npos) request.query_string = target.substr(question + 1);

  body_length = 0;
  bool length_given = false;
  size_t lines = 0;
  while (!rest.empty()) {
    std::string_view header;
    if (!next_line(rest, header)) return kBadRequest;
    if (++lines > kMaxHeaderLines) return kHeadTooLarge;
    // A line that begins with blanks continues the one before: an obsolete
    // form that requests are refused for.
    const size_t colon = header.find(':');
    if (colon == std::string_view::npos || !valid_name(header.substr(0, colon))) return kBadRequest;
    const std::string_view name = header.substr(0, colon), value = trim(header.substr(colon + 1));
    if (equals_nocase(name, "Host")) {
      request.host = value;
    } else if (equals_nocase(name, "Content-Length")) {
      // A second length, equal or not, is refused: a reader that took the
      // other one would read the rest as another request.
      if (length_given || value.empty() || value.size() > 9 ||
          value.find_first_not_of("0123456789") != std::string_view::npos)
        return kBadRequest;
      length_given = true;
      body_length = std::stoul(std::string(value));
      if (body_length > kMaxRequestBody) return kBodyTooLarge;
    } else if (equals_nocase(name, "Transfer-Encoding")) {
      // Chunked bodies are not read; with a Content-Length as well, the two
      // would tell different ends.
      return kBadRequest;
    } else if (equals_nocase(name, "Connection")) {
      if (contains_nocase(value, "close")) keep_alive = false;
      if (contains_nocase(value, "keep-alive")) keep_alive = true;
    }
  }
  return 0;
}

}  // namespace

bool RequestScan::whole(std::string_view input) {
  if (whole_at_ != 0) return input.size() >= whole_at_;
  // Blank lines that came a byte at a time are not counted again from the
  // first one at every read.
  start_ = blank_prefix(input, start_);
  const size_t start = start_;
  scanned_ = std::max(scanned_, start);
  const HeadEnd end = find_head_end(input, scanned_);
  if (end.last_lf == std::string_view::npos) return input.size() > kMaxRequestHead;
  if (end.last_lf > kMaxRequestHead) return true;
  HttpRequest request;
  bool keep_alive = false;
  size_t body = 0;
  if (parse_head(input.substr(start, end.last_lf - start), request, keep_alive, body) != 0) return true;
  whole_at_ = end.after + body;
  return input.size() >= whole_at_;
}

ReadResult take_request(std::string& input, HttpRequest& request, bool& keep_alive, int& refusal) {
  const size_t start = blank_prefix(input);
  size_t from = start;
  const HeadEnd end = find_head_end(input, from);
  if (end.last_lf == std::string_view::npos) {
    if (input.size() <= kMaxRequestHead) return ReadResult::kPartial;
    refusal = oversized(input, start);
    return ReadResult::kRefused;
  }
  if (end.last_lf > kMaxRequestHead) {
    refusal = oversized(input, start);
    return ReadResult::kRefused;
  }
  size_t body = 0;
  refusal = parse_head(std::string_view(input).substr(start, end.last_lf - start), request, keep_alive, body);
  if (refusal != 0) return ReadResult::kRefused;
  if (input.size() < end.after + body) return ReadResult::kPartial;
  input.erase(0, end.after + body);
  return ReadResult::kRequest;
}

std::string response_text(const HttpResponse& response, bool keep_alive) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + status_text(response.status) + "\r\n";
  out += "Content-Type: " + response.content_type + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const auto& [name, value] : security_headers(response)) out += name + ": " + value + "\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (!response.head_only) out += response.body;
  return out;
}

}  // namespace kwest::web
