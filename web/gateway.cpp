#include "web/gateway.h"

#include <algorithm>

#include "driver/structure_mask.h"
#include "web/escaping.h"
#include "web/highlight.h"
#include "web/request.h"

namespace kwest::web {
namespace {

constexpr const char* kHtmlType = "text/html; charset=windows-1252";
constexpr const char* kJsonType = "application/json; charset=utf-8";
// Page numbers offered around the current page.
constexpr int kPageLinks = 10;

// The names the form shows for the -t letters, in kPartLetters order.
constexpr std::pair<char, const char*> kPartNames[] = {{'t', "Title"},    {'H', "Head"},     {'B', "Body"},
                                                       {'c', "Comments"}, {'h', "Headings"}, {'e', "Emphasized"}};

// What a search came to, as a key of messages.txt and the name it mentions.
struct Outcome {
  std::string key;
  std::string name;
};

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

Outcome ending_outcome(const std::string& error) {
  if (error == "all search words too common to be useful") return {"all-too-common", ""};
  if (error == "no search words specified") return {"no-words", ""};
  if (error == "the index file(s) is empty") return {"empty-index", ""};
  constexpr std::string_view kMeta = "The metaName ";
  if (starts_with(error, kMeta)) {
    const size_t end = error.find(' ', kMeta.size());
    return {"unknown-field", error.substr(kMeta.size(), end == std::string::npos ? end : end - kMeta.size())};
  }
  if (starts_with(error, "Unknown property name")) return {"unknown-property", ""};
  // An index file that cannot be opened or read: its path is never shown.
  return {"unavailable", ""};
}

// One page of an answer: the hits to show and how the search came out.
struct PageView {
  const SearchRequest& request;
  int64_t total = 0;
  int pages = 0;
  std::vector<std::pair<const SearchHit*, bool>> hits;  // the hit, and whether its index is stemmed
  Outcome outcome;
};

bool stemmed_index(const IndexResults& index) {
  for (const auto& [name, value] : index.header) {
    if (name == "Stemming Applied") return value == "1";
  }
  return false;
}

PageView make_view(const SearchRequest& request, const SearchResults& results, int per_page) {
  PageView view{request, 0, 0, {}, {}};
  if (results.end == SearchEnd::kError) {
    view.outcome = ending_outcome(results.error);
    return view;
  }
  const int64_t first = static_cast<int64_t>(request.page - 1) * per_page;
  int64_t at = 0;
  bool too_common = false;
  for (const IndexResults& index : results.indexes) {
    view.total += index.total;
    too_common = too_common || index.error == "a word is too common";
    const bool stemmed = stemmed_index(index);
    for (const SearchHit& hit : index.hits) {
      if (at >= first && at < first + per_page) view.hits.emplace_back(&hit, stemmed);
      ++at;
    }
  }
  view.pages = static_cast<int>((view.total + per_page - 1) / per_page);
  if (view.total == 0) {
    view.outcome = {too_common ? "too-common" : "no-results", ""};
  } else if (request.page > view.pages) {
    view.outcome = {"past-last-page", ""};
  } else {
    view.outcome = {view.total == 1 ? "hits-one" : "hits-many", ""};
  }
  return view;
}

std::string link_for(const WebConfig& config, const std::string& path) {
  for (const LinkPrefix& p : config.link_prefixes) {
    if (starts_with(path, p.from)) return safe_link(p.to + path.substr(p.from.size()));
  }
  return safe_link(path);
}

std::string self_url(const HttpRequest& request) { return request.script_name.empty() ? "/" : request.script_name; }

std::string page_href(const HttpRequest& http, const SearchRequest& request, const WebConfig& config, int page) {
  std::string href = self_url(http) + "?q=" + percent_encode(request.query);
  if (request.set != config.default_set) href += "&set=" + percent_encode(request.set);
  if (!request.parts.empty()) href += "&t=" + percent_encode(request.parts);
  href += "&page=" + std::to_string(page);
  return html(href);
}

std::string pages_nav(const HttpRequest& http, const PageView& view, const WebConfig& config) {
  if (view.pages <= 1) return "";
  const int page = view.request.page;
  const int from = std::max(1, std::min(page - kPageLinks / 2, view.pages - kPageLinks + 1));
  const int to = std::min(view.pages, from + kPageLinks - 1);
  std::string nav = "<nav class=\"pages\" aria-label=\"Result pages\">\n";
  if (page > 1 && page <= view.pages) {
    nav += "<a rel=\"prev\" href=\"" + page_href(http, view.request, config, page - 1) + "\">Previous</a>\n";
  }
  for (int p = from; p <= to; ++p) {
    if (p == page) {
      nav += "<span aria-current=\"page\">" + std::to_string(p) + "</span>\n";
    } else {
      nav += "<a href=\"" + page_href(http, view.request, config, p) + "\" aria-label=\"Page " + std::to_string(p) +
             "\">" + std::to_string(p) + "</a>\n";
    }
  }
  if (page < view.pages) {
    nav += "<a rel=\"next\" href=\"" + page_href(http, view.request, config, page + 1) + "\">Next</a>\n";
  }
  return nav + "</nav>";
}

std::string set_choice(const WebConfig& config, const SearchRequest& request) {
  if (config.sets.size() < 2) return "";
  std::string out = "<p class=\"sets\"><label for=\"set\">Collection</label>\n<select id=\"set\" name=\"set\">\n";
  for (const IndexSet& s : config.sets) {
    out += "<option value=\"" + html(s.name) + "\"" + (s.name == request.set ? " selected" : "") + ">" + html(s.name) +
           "</option>\n";
  }
  return out + "</select></p>";
}

std::string part_choices(const SearchRequest& request) {
  std::string out = "<fieldset class=\"parts\"><legend>Search only in (none ticked: the whole page)</legend>\n";
  for (const auto& [letter, name] : kPartNames) {
    const std::string id = std::string("t-") + letter;
    out += "<label for=\"" + id + "\"><input type=\"checkbox\" id=\"" + id + "\" name=\"t\" value=\"" + letter + "\"" +
           (request.parts.find(letter) != std::string::npos ? " checked" : "") + "> " + name + "</label>\n";
  }
  return out + "</fieldset>";
}

std::string properties_html(const SearchHit& hit, const Highlighter& marks) {
  std::string out;
  for (const auto& [name, value] : hit.properties) {
    if (value.empty()) continue;
    out += "<dt>" + html(name) + "</dt><dd>" + marks.mark(value, name) + "</dd>";
  }
  return out.empty() ? out : "<dl class=\"properties\">" + out + "</dl>";
}

std::string message_text(const Templates& templates, const Outcome& outcome, const PageView* view,
                         const std::string& query, bool as_html) {
  std::vector<std::string> values(kMsgSlots);
  values[kMsgQuery] = as_html ? html(query) : query;
  values[kMsgName] = as_html ? html(outcome.name) : outcome.name;
  if (view) values[kMsgTotal] = std::to_string(outcome.key == "past-last-page" ? view->pages : view->total);
  return templates.message(outcome.key, values);
}

void render_hit(std::string& out, const Templates& templates, const WebConfig& config, const SearchHit& hit,
                int64_t rank, const Highlighter& marks) {
  std::vector<std::string> v(kHitSlots);
  const std::string link = link_for(config, hit.path);
  v[kHitRank] = std::to_string(rank);
  v[kHitScore] = std::to_string(hit.score);
  v[kHitLink] = html(link);
  v[kHitTitle] = marks.mark(hit.title.empty() ? hit.path : hit.title, "");
  v[kHitTitleLink] =
      link.empty() ? "<span>" + v[kHitTitle] + "</span>" : "<a href=\"" + v[kHitLink] + "\">" + v[kHitTitle] + "</a>";
  v[kHitPath] = html(hit.path);
  v[kHitSize] = std::to_string(hit.size);
  v[kHitProperties] = properties_html(hit, marks);
  templates.hit.render(out, v);
}

void append_json_field(std::string& out, const char* name) {
  out += '"';
  out += name;
  out += "\":";
}

std::string json_answer(const PageView& view, const SearchResults& results, const std::string& message,
                        const WebConfig& config) {
  std::string out = "{";
  append_json_field(out, "query");
  append_json_string(out, view.request.query);
  out += ',';
  append_json_field(out, "set");
  append_json_string(out, view.request.set);
  out += ',';
  append_json_field(out, "parts");
  append_json_string(out, view.request.parts);
  out += ",\"page\":" + std::to_string(view.request.page) +
         ",\"hits_per_page\":" + std::to_string(config.hits_per_page) + ",\"pages\":" + std::to_string(view.pages) +
         ",\"total\":" + std::to_string(view.total) + ',';
  append_json_field(out, "outcome");
  append_json_string(out, view.outcome.key);
  out += ',';
  append_json_field(out, "message");
  append_json_string(out, message);
  out += ",\"indexes\":[";
  for (size_t i = 0; i < results.indexes.size(); ++i) {
    const IndexResults& index = results.indexes[i];
    out += i ? ",{" : "{";
    append_json_field(out, "header");
    out += '{';
    // Header lines without a value (the format line, a bare "#") are left out.
    bool first = true;
    for (const auto& [name, value] : index.header) {
      if (value.empty()) continue;
      if (!first) out += ',';
      first = false;
      append_json_string(out, name);
      out += ':';
      append_json_string(out, value);
    }
    out += "},\"total\":" + std::to_string(index.total) + '}';
  }
  out += "],\"hits\":[";
  int64_t rank = static_cast<int64_t>(view.request.page - 1) * config.hits_per_page;
  for (size_t i = 0; i < view.hits.size(); ++i) {
    const SearchHit& hit = *view.hits[i].first;
    out += i ? ",{" : "{";
    out += "\"rank\":" + std::to_string(++rank) + ",\"score\":" + std::to_string(hit.score) + ',';
    append_json_field(out, "path");
    append_json_string(out, hit.path);
    out += ',';
    append_json_field(out, "link");
    append_json_string(out, link_for(config, hit.path));
    out += ',';
    append_json_field(out, "title");
    append_json_string(out, hit.title);
    out += ",\"size\":" + std::to_string(hit.size) + ",\"properties\":{";
    for (size_t p = 0; p < hit.properties.size(); ++p) {
      if (p) out += ',';
      append_json_string(out, hit.properties[p].first);
      out += ':';
      append_json_string(out, hit.properties[p].second);
    }
    out += "}}";
  }
  return out + "]}\n";
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& security_headers() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Security-Policy",
       "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; base-uri 'none'; "
       "frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "same-origin"},
      {"Cache-Control", "no-store"},
  };
  return headers;
}

const char* status_text(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 503:
      return "Service Unavailable";
    default:
      return status >= 500 ? "Internal Server Error" : "Bad Request";
  }
}

HttpResponse Gateway::respond(const HttpRequest& request, const SearchRunner& run) const {
  HttpResponse response;
  if (request.method != "GET" && request.method != "HEAD") {
    response = error_page(request, 405, templates_.message("not-allowed", {}));
  } else if (request.path.empty() || request.path == "/") {
    response = search_page(request, run);
  } else if (request.path == "/opensearch.xml") {
    response = opensearch(request);
  } else if (request.path == "/style.css") {
    response.content_type = "text/css; charset=utf-8";
    response.body = templates_.style;
  } else {
    response = error_page(request, 404, templates_.message("not-found", {}));
  }
  response.head_only = request.method == "HEAD";
  return response;
}

HttpResponse Gateway::error_page(const HttpRequest& request, int status, const std::string& message) const {
  HttpResponse response;
  response.status = status;
  response.content_type = kHtmlType;
  std::vector<std::string> v(kErrSlots);
  v[kErrSite] = html(config_.site_name);
  v[kErrBase] = html(request.script_name);
  v[kErrStatus] = std::to_string(status);
  v[kErrMessage] = message;
  templates_.error.render(response.body, v);
  return response;
}

HttpResponse Gateway::refusal(int status) const {
  std::vector<std::string> values(kMsgSlots);
  values[kMsgName] = "the request is too long or malformed";
  return error_page(HttpRequest{}, status, templates_.message("bad-request", values));
}

HttpResponse Gateway::search_page(const HttpRequest& http, const SearchRunner& run) const {
  SearchRequest request;
  std::string problem;
  if (!parse_search_request(http.query_string, config_, request, problem)) {
    std::vector<std::string> values(kMsgSlots);
    values[kMsgName] = html(problem);
    return error_page(http, 400, templates_.message("bad-request", values));
  }
  SearchResults results;
  const bool searched = request.query.find_first_not_of(" \t\r\n") != std::string::npos;
  if (searched) {
    SearchQuery query;
    query.query = request.query;
    query.index_files = config_.find_set(request.set)->files;
    query.structure_mask = structure_mask(request.parts, !request.parts.empty());
    query.max_hits = request.page * config_.hits_per_page;
    query.properties = config_.properties;
    std::optional<SearchResults> found = run(query);
    if (!found) {
      HttpResponse slow = error_page(http, 503, templates_.message("too-slow", {}));
      if (request.format == AnswerFormat::kJson) {
        slow.content_type = kJsonType;
        slow.body = "{\"outcome\":\"too-slow\",\"message\":";
        append_json_string(slow.body, templates_.message("too-slow", {}));
        slow.body += "}\n";
      }
      return slow;
    }
    results = std::move(*found);
  }
  PageView view = make_view(request, results, config_.hits_per_page);
  if (!searched) view.outcome = {"no-words", ""};

  HttpResponse response;
  if (request.format == AnswerFormat::kJson) {
    response.content_type = kJsonType;
    response.body =
        json_answer(view, results, message_text(templates_, view.outcome, &view, request.query, false), config_);
    return response;
  }
  response.content_type = kHtmlType;
  std::string& out = response.body;
  std::vector<std::string> head(kHeadSlots);
  head[kHeadSite] = html(config_.site_name);
  head[kHeadSelf] = html(self_url(http));
  head[kHeadBase] = html(http.script_name);
  head[kHeadQuery] = html(request.query);
  head[kHeadSets] = set_choice(config_, request);
  head[kHeadParts] = part_choices(request);
  head[kHeadSummary] = message_text(templates_, view.outcome, &view, request.query, true);
  int64_t rank = static_cast<int64_t>(request.page - 1) * config_.hits_per_page;
  head[kHeadFirst] = std::to_string(rank + 1);
  templates_.header.render(out, head);
  std::optional<Highlighter> marks[2];
  for (const auto& [hit, stemmed] : view.hits) {
    if (!marks[stemmed]) marks[stemmed].emplace(request.query, stemmed);
    render_hit(out, templates_, config_, *hit, ++rank, *marks[stemmed]);
  }
  std::vector<std::string> foot(kFootSlots);
  foot[kFootSite] = head[kHeadSite];
  foot[kFootPages] = pages_nav(http, view, config_);
  templates_.footer.render(out, foot);
  return response;
}

HttpResponse Gateway::opensearch(const HttpRequest& request) const {
  std::string origin = config_.base_url;
  if (origin.empty()) {
    // The Host header is the client's word: only a plain host name and port are used.
    const bool plain = !request.host.empty() && request.host.size() < 256 &&
                       request.host.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                           "0123456789.-:[]") == std::string::npos;
    origin = std::string(request.https ? "https://" : "http://") + (plain ? request.host : "localhost");
  }
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  HttpResponse response;
  response.content_type = "application/opensearchdescription+xml; charset=utf-8";
  std::vector<std::string> v(kOsSlots);
  v[kOsSite] = html(utf8_text(config_.site_name));
  v[kOsSearch] = html(origin + self_url(request));
  templates_.opensearch.render(response.body, v);
  return response;
}

}  // namespace kwest::web
