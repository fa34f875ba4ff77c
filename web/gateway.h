// The gateway answers one HTTP request: the search page (HTML or JSON), the
// OpenSearch description and the style sheet, or a short error page. It
// knows nothing of how the request arrived (CGI or its own server); it runs
// each search through a Searcher with the configured time limit as its
// deadline, and a request whose search failed gets a 500 answer of its own.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "web/hit_text.h"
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
  // When the request had come whole: its search's deadline counts from then,
  // so that the time it waited for a thread counts too (unset: from when the
  // search starts).
  std::chrono::steady_clock::time_point received{};
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  bool head_only = false;  // a HEAD request: send the headers alone
  bool cacheable = false;  // a static file (style sheet, OpenSearch): browsers may keep it a day
};

// The headers that every answer carries: no inline script, no framing, no
// guessing of content types; and whether it may be cached (searches never are).
std::vector<std::pair<std::string, std::string>> security_headers(const HttpResponse& response);

// The reason phrase of the status codes the gateway sends.
const char* status_text(int status);

// Where the gateway tells what went wrong on its side (a search that threw):
// one line, without "kwest-web: " and LF. Called from any thread.
using ErrorLog = std::function<void(const std::string&)>;

// "kwest-web: <message>" on standard error, which a web server keeps in its
// error log.
void log_to_stderr(const std::string& message);

class Gateway {
 public:
  // clock: what the time limit is measured by (a test's own, say).
  Gateway(WebConfig config, Templates templates, ErrorLog log = log_to_stderr,
          Deadline::ReadClock clock = &Deadline::Clock::now)
      : config_(std::move(config)), templates_(std::move(templates)), log_(std::move(log)), clock_(clock) {}

  // The answer to the request. A search past the time limit answers 503; an
  // exception while answering is logged and answers 500 (an exception that
  // even the 500 page meets is left to the caller).
  HttpResponse respond(const HttpRequest& request, Searcher& searcher) const;

  // The short page for a request the HTTP layer refused (too long, malformed).
  HttpResponse refusal(int status) const;

  // Tells the log what failed: "<what>: <reason>".
  void log_failure(const std::string& what, const std::exception& error) const;

  const WebConfig& config() const { return config_; }

 private:
  HttpResponse answer_request(const HttpRequest& request, Searcher& searcher) const;
  HttpResponse search_page(const HttpRequest& request, Searcher& searcher) const;
  // The 503 or 500 answer of a search that ended without results, as a page
  // or as JSON.
  HttpResponse search_failure(const HttpRequest& http, AnswerFormat format, int status, const char* key) const;
  HttpResponse answer(const HttpRequest& http, const SearchRequest& request, const SearchResults& results,
                      const ResultPage& page, const PageNotes& notes = {},
                      const std::vector<std::optional<Excerpt>>& excerpts = {}) const;
  HttpResponse error_page(const HttpRequest& request, int status, const std::string& message) const;
  HttpResponse opensearch(const HttpRequest& request) const;
  // Gives an HTML page the configured charset and makes its body valid in it.
  void finish_html(HttpResponse& response) const;

  WebConfig config_;
  Templates templates_;
  ErrorLog log_;
  Deadline::ReadClock clock_;
  std::shared_ptr<TextShelf> shelf_ = std::make_shared<TextShelf>();
};

}  // namespace kwest::web
