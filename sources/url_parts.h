// The parts of a URL as the crawler sees them, found by plain text search
// with nothing decoded: the method before the first "://", the server up to
// the next '/', and the path from that '/' to the end (query included). A
// text without "://" has no parts at all.
#pragma once

#include <optional>
#include <string_view>

namespace kwest {

inline std::optional<std::string_view> url_method(std::string_view url) {
  size_t mark = url.find("://");
  if (mark == std::string_view::npos) return std::nullopt;
  return url.substr(0, mark);
}

// Everything between "://" and the next '/' (user, password and port included).
inline std::optional<std::string_view> url_server(std::string_view url) {
  size_t mark = url.find("://");
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(mark + 3);
  return rest.substr(0, rest.find('/'));
}

// From the '/' after the server to the end; empty when there is no such '/'.
inline std::optional<std::string_view> url_path(std::string_view url) {
  size_t mark = url.find("://");
  if (mark == std::string_view::npos) return std::nullopt;
  size_t slash = url.find('/', mark + 3);
  if (slash == std::string_view::npos) return std::string_view();
  return url.substr(slash);
}

}  // namespace kwest
