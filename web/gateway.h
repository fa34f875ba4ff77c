// The gateway answers one HTTP request: the search page (HTML or JSON), the
// OpenSearch description and the style sheet, or a short error page. It
// knows nothing of how the request arrived (CGI or its own server) and runs
// searches through a runner that holds them to the time limit.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "web/request.h"
#include "web/result_page.h"
#include "web/searcher.h"
#include "web/templates.h"
#include "web/web_config.h"

namespace kwest::web {

struct HttpRequest {
  std::string method;        // GET, HEAD, ...
  std::string path;          // the path below the gateway: "" or "/" for the search page
  std::string query_string;  // as sent, still percent-encoded
  std::string script_name;   // where the gateway is mounted ("" for the server's root)
  std::string host;          // the Host header, for the OpenSearch description
  bool https = false;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  bool head_only = false;  // a HEAD request: send the headers alone
};

// The headers that every answer carries: no inline script, no framing, no
// guessing of content types.
const std::vector<std::pair<std::string, std::string>>& security_headers();

// The reason phrase of the status codes the gateway sends.
const char* status_text(int status);

// Runs a search; nullopt when it did not end within the time limit.
using SearchRunner = std::function<std::optional<SearchResults>(const SearchQuery&)>;

class Gateway {
 public:
  Gateway(WebConfig config, Templates templates) : config_(std::move(config)), templates_(std::move(templates)) {}

  HttpResponse respond(const HttpRequest& request, const SearchRunner& run) const;

  // The short page for a request the HTTP layer refused (too long, malformed).
  HttpResponse refusal(int status) const;

  const WebConfig& config() const { return config_; }

 private:
  HttpResponse search_page(const HttpRequest& request, const SearchRunner& run) const;
  HttpResponse answer(const HttpRequest& http, const SearchRequest& request, const SearchResults& results,
                      const ResultPage& page) const;
  HttpResponse error_page(const HttpRequest& request, int status, const std::string& message) const;
  HttpResponse opensearch(const HttpRequest& request) const;
  // Gives an HTML page the configured charset and makes its body valid in it.
  void finish_html(HttpResponse& response) const;

  WebConfig config_;
  Templates templates_;
};

}  // namespace kwest::web
