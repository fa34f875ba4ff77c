#include "web/http_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <string_view>

#include "core/chars.h"
#include "core/text.h"

namespace kwest::web {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 16 * 1024;
constexpr int kUriTooLong = 414;
constexpr int kHeadTooLarge = 431;
constexpr int kBodyTooLarge = 413;
constexpr int kBadRequest = 400;

// Waits until the socket is ready for `events` or the deadline passes.
bool wait_ready(int socket, short events, Clock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{socket, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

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

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Parses the request line and headers (the head without its blank line).
// Returns 0, or the status of the refusal.
int parse_head(std::string_view head, HttpRequest& request, bool& keep_alive, size_t& body_length) {
  const size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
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
  size_t lines = 0;
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    const size_t end = rest.find("\r\n");
    const std::string_view header = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    if (++lines > kMaxHeaderLines) return kHeadTooLarge;
    const size_t colon = header.find(':');
    // A line that begins with blanks continues the one before: an obsolete
    // form that requests are refused for.
    if (colon == 0 || colon == std::string_view::npos || header[0] == ' ' || header[0] == '\t') return kBadRequest;
    const std::string_view name = header.substr(0, colon), value = trim(header.substr(colon + 1));
    if (equals_nocase(name, "Host")) {
      request.host = value;
    } else if (equals_nocase(name, "Content-Length")) {
      if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string_view::npos)
        return kBadRequest;
      body_length = std::stoul(std::string(value));
      if (body_length > kMaxRequestBody) return kBodyTooLarge;
    } else if (equals_nocase(name, "Transfer-Encoding")) {
      return kBadRequest;
    } else if (equals_nocase(name, "Connection")) {
      if (contains_nocase(value, "close")) keep_alive = false;
      if (contains_nocase(value, "keep-alive")) keep_alive = true;
    }
  }
  return 0;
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

}  // namespace

bool HttpConnection::fill(Clock::time_point deadline) {
  if (!wait_ready(socket_, POLLIN, deadline)) return false;
  char chunk[kReadChunk];
  const ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

bool HttpConnection::skip_body(size_t length, Clock::time_point deadline) {
  while (buffer_.size() < length) {
    if (!fill(deadline)) return false;
  }
  buffer_.erase(0, length);
  return true;
}

ReadResult HttpConnection::read_request(HttpRequest& request, bool& keep_alive, int& refusal) {
  const auto deadline = Clock::now() + (served_ ? std::chrono::duration_cast<Clock::duration>(kKeepAliveIdle)
                                                : std::chrono::duration_cast<Clock::duration>(kClientTimeLimit));
  size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (buffer_.size() > kMaxRequestHead) {
      refusal = buffer_.find("\r\n") == std::string::npos ? kUriTooLong : kHeadTooLarge;
      return ReadResult::kRefused;
    }
    if (!fill(deadline)) return ReadResult::kClosed;
  }
  if (end > kMaxRequestHead) {
    refusal = buffer_.find("\r\n") >= kMaxRequestHead ? kUriTooLong : kHeadTooLarge;
    return ReadResult::kRefused;
  }
  size_t body = 0;
  refusal = parse_head(std::string_view(buffer_).substr(0, end), request, keep_alive, body);
  buffer_.erase(0, end + 4);
  if (refusal != 0) return ReadResult::kRefused;
  if (!skip_body(body, Clock::now() + kClientTimeLimit)) return ReadResult::kClosed;
  ++served_;
  return ReadResult::kRequest;
}

bool HttpConnection::send_text(const std::string& out, bool wait) {
  const auto deadline = Clock::now() + kClientTimeLimit;
  size_t sent = 0;
  while (sent < out.size()) {
    const ssize_t n = ::send(socket_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (wait && n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!wait_ready(socket_, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool HttpConnection::send(const HttpResponse& response, bool keep_alive) {
  return send_text(response_text(response, keep_alive), true);
}

void HttpConnection::finish_sending() {
  ::shutdown(socket_, SHUT_WR);
  const auto deadline = Clock::now() + kDrainTime;
  size_t drained = 0;
  while (drained < kMaxDrainBytes && fill(deadline)) {
    drained += buffer_.size();
    buffer_.clear();
  }
}

}  // namespace kwest::web
