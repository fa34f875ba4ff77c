/*
 * Maps the CGI environment to an HttpRequest and an HttpResponse to output text; the two functions
 * share no state, and an unset variable reads as an empty string.
 */
#include "web/cgi.h"

#include <cstdlib>

namespace kwest::web {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

HttpRequest cgi_request() {
  HttpRequest request;
  request.method = env("REQUEST_METHOD");
  request.path = env("PATH_INFO");
  request.query_string = env("QUERY_STRING");
  request.script_name = env("SCRIPT_NAME");
  request.host = env("HTTP_HOST");
  const std::string https = env("HTTPS");
  // Any other value, or none, counts as plain http.
  request.https = https == "on" || https == "1";
  return request;
}

std::string cgi_response_text(const HttpResponse& response) {
  std::string out = "Status: " + std::to_string(response.status) + " " + status_text(response.status) + "\r\n";
  out += "Content-Type: " + response.content_type + "\r\n";
  for (const auto& [name, value] : security_headers(response)) out += name + ": " + value + "\r\n";
  out += "\r\n";
  // An answer to HEAD keeps the headers and drops only the body.
  if (!response.head_only) out += response.body;
  return out;
}

}  // namespace kwest::web
