/*
 * Answers one web request from start to end. Gateway::respond guards answer_request, which picks
 * the answer by method and path; search_page parses the query string, runs the search, orders the
 * hits, adds a suggestion and excerpts, and passes all of it to answer, which writes HTML or JSON.
 * Helpers such as pages_nav and properties_html return finished HTML that goes into the templates
 * as it is, so stored or typed text has to be escaped where it enters a fragment. One Deadline
 * covers searching, ordering, suggesting and excerpts. HTML bodies pass through finish_html once
 * they are complete.
 */
#include "web/gateway.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "search/phrase_query.h"
#include "search/structure_mask.h"
#include "search/suggestions.h"
#include "web/escaping.h"
#include "web/highlight.h"
#include "web/hit_text.h"
#include "web/json_answer.h"
#include "web/request.h"

namespace kwest::web {
namespace {

// JSON answers have this one type whatever the configuration says, unlike HTML pages, whose
// charset finish_html takes from config_.charset.
constexpr const char* kJsonType = "application/json; charset=utf-8";
// Page numbers offered around the current page.
constexpr int kPageLinks = 10;

// What the engine is asked for: enough hits for the pages up to this one.
SearchQuery search_query(const WebConfig& config, const SearchRequest& request) {
  SearchQuery query;
  query.query = request.query;
  // The lookup has to succeed, since its result is dereferenced at once: request.set must name a
  // set of this configuration.
  query.index_files = config.find_set(request.set)->files;
  query.structure_mask = structure_mask(request.parts, !request.parts.empty());
  // Page 3 with 10 hits a page asks for 30 hits, because the earlier pages have to be counted off
  // before this one begins.
  query.max_hits = request.page * config.hits_per_page;
  query.properties = config.properties;
  return query;
}

// An empty script name stands for the root of the site; an empty link target would instead point
// back at the current address, query string included. The result is not escaped yet.
std::string self_url(const HttpRequest& request) { return request.script_name.empty() ? "/" : request.script_name; }

std::string page_href(const HttpRequest& http, const SearchRequest& request, const WebConfig& config, int page) {
  std::string href = self_url(http) + "?q=" + percent_encode(request.query);
  if (request.set != config.default_set) href += "&set=" + percent_encode(request.set);
  if (!request.parts.empty()) href += "&t=" + percent_encode(request.parts);
  href += "&page=" + std::to_string(page);
  // The whole address is escaped here, so "&page=2" leaves as "&amp;page=2". Callers put it into
  // an attribute as it is; escaping it again would break the link.
  return html(href);
}

std::string pages_nav(const HttpRequest& http, const SearchRequest& request, const ResultPage& view,
                      const WebConfig& config) {
  if (view.pages <= 1) return "";
  const int page = view.page;
  // The window starts five pages before the current one but is pushed left near the end so that it
  // stays ten wide. Page 12 of 40 gives 7 to 16, page 39 gives 31 to 40; with fewer than ten pages
  // the outer max holds the start at 1.
  const int from = std::max(1, std::min(page - kPageLinks / 2, view.pages - kPageLinks + 1));
  const int to = std::min(view.pages, from + kPageLinks - 1);
  std::string nav = "<nav class=\"pages\" aria-label=\"Result pages\">\n";
  // A page number past the last one gets neither Previous nor Next, but the numbered links still
  // lead back to pages that exist.
  if (page > 1 && page <= view.pages) {
    nav += "<a rel=\"prev\" href=\"" + page_href(http, request, config, page - 1) + "\">Previous</a>\n";
  }
  for (int p = from; p <= to; ++p) {
    if (p == page) {
      nav += "<span aria-current=\"page\">" + std::to_string(p) + "</span>\n";
    } else {
      nav += "<a href=\"" + page_href(http, request, config, p) + "\" aria-label=\"Page " + std::to_string(p) + "\">" +
             std::to_string(p) + "</a>\n";
    }
  }
  if (page < view.pages) {
    nav += "<a rel=\"next\" href=\"" + page_href(http, request, config, page + 1) + "\">Next</a>\n";
  }
  return nav + "</nav>";
}

std::string set_choice(const WebConfig& config, const SearchRequest& request) {
  // With a single set there is nothing to choose, so the form carries no set field.
  if (config.sets.size() < 2) return "";
  std::string out = "<p class=\"sets\"><label for=\"set\">Collection</label>\n<select id=\"set\" name=\"set\">\n";
  for (const IndexSet& s : config.sets) {
    out += "<option value=\"" + html(s.name) + "\"" + (s.name == request.set ? " selected" : "") + ">" + html(s.name) +
           "</option>\n";
  }
  return out + "</select></p>";
}

// The check boxes of the page's parts when ShowParts asks for them; else
// the one choice a visitor needs, titles only.
std::string part_choices(const SearchRequest& request, bool all_parts) {
  if (!all_parts) {
    const bool titles = request.parts.find('t') != std::string::npos;
    return std::string(
               "<p class=\"parts\"><label for=\"t-t\"><input type=\"checkbox\" id=\"t-t\" name=\"t\" "
               "value=\"t\"") +
           (titles ? " checked" : "") + "> Titles only</label></p>";
  }
  std::string out = "<fieldset class=\"parts\"><legend>Search only in (none ticked: the whole page)</legend>\n";
  for (const TagLetter& part : kTagLetters) {
    const std::string id = std::string("t-") + part.letter;
    // The boxes share the name "t" and differ in value, so a browser sends one t field for each
    // ticked box, while page_href joins the letters in a single t.
    out += "<label for=\"" + id + "\"><input type=\"checkbox\" id=\"" + id + "\" name=\"t\" value=\"" + part.letter +
           "\"" + (request.parts.find(part.letter) != std::string::npos ? " checked" : "") + "> " + part.name +
           "</label>\n";
  }
  return out + "</fieldset>";
}

std::string properties_html(const SearchHit& hit, const Highlighter& marks) {
  std::string out;
  for (const auto& [name, value] : hit.properties) {
    if (value.empty()) continue;
    // The name is escaped here but the value is not: the text that mark returns goes in as HTML.
    out += "<dt>" + html(name) + "</dt><dd>" + marks.mark(value, name) + "</dd>";
  }
  return out.empty() ? out : "<dl class=\"properties\">" + out + "</dl>";
}

std::string message_text(const Templates& templates, const Outcome& outcome, const ResultPage& page,
                         const std::string& query, bool as_html) {
  std::vector<std::string> values(kMsgSlots);
  values[kMsgQuery] = as_html ? html(query) : query;
  values[kMsgName] = as_html ? html(outcome.name) : outcome.name;
  // The total slot has two meanings: for a page past the last one the message gets the number of
  // pages, otherwise the number of hits.
  values[kMsgTotal] = std::to_string(outcome.key == "past-last-page" ? page.pages : page.total);
  return templates.message(outcome.key, values);
}

// Fills the slots of one hit and appends the rendered template to out. The order of the steps
// matters, since later slots are built from earlier ones: the title link from the link and title,
// the details from the score.
void render_hit(std::string& out, const Templates& templates, const WebConfig& config, const SearchHit& hit,
                int64_t rank, const Highlighter& marks, const std::optional<Excerpt>& excerpt) {
  std::vector<std::string> v(kHitSlots);
  const std::string link = hit_link(config, hit.path);
  v[kHitRank] = std::to_string(rank);
  v[kHitScore] = std::to_string(hit.score);
  v[kHitLink] = html(link);
  // A hit without a title is named by its public address, never by a stored path.
  const std::string address = hit_address(config, hit.path);
  v[kHitTitle] = marks.mark(!hit.title.empty() ? hit.title : !address.empty() ? address : "(untitled)", "");
  // A path for which hit_link gives no link still shows its title, as plain text in a span.
  v[kHitTitleLink] =
      link.empty() ? "<span>" + v[kHitTitle] + "</span>" : "<a href=\"" + v[kHitLink] + "\">" + v[kHitTitle] + "</a>";
  v[kHitPath] = html(address);
  v[kHitSize] = std::to_string(hit.size);
  v[kHitProperties] = properties_html(hit, marks);
  if (excerpt && !excerpt->html.empty()) v[kHitExcerpt] = "<p class=\"excerpt\">" + excerpt->html + "</p>";
  if (config.show_score) {
    v[kHitDetails] = "<meter min=\"0\" max=\"1000\" value=\"" + v[kHitScore] + "\" aria-hidden=\"true\">" +
                     v[kHitScore] + "</meter>\n<span class=\"score\">Score " + v[kHitScore] + "</span> &middot; ";
  }
  if (config.show_size) v[kHitSizeNote] = " &middot; <span class=\"size\">" + v[kHitSize] + " bytes</span>";
  templates.hit.render(out, v);
}

// The advice under the summary: the suggested query as a link, help for a
// search that found nothing, and a word on phrases searched as words.
std::string page_advice(const Templates& templates, const ResultPage& page, const PageNotes& notes,
                        const std::string& suggestion_href) {
  std::string out;
  if (notes.phrases_as_words) out += "<p class=\"note\">" + templates.message("phrases-as-words", {}) + "</p>\n";
  if (!notes.suggestion.empty()) {
    std::vector<std::string> values(kMsgSlots);
    values[kMsgName] = "<a href=\"" + suggestion_href + "\">" + html(notes.suggestion) + "</a>";
    out += "<p class=\"suggestion\">" + templates.message("did-you-mean", values) + "</p>\n";
  }
  // Both outcomes get the help text, though search_page looks for a suggestion only after
  // "no-results".
  if (page.outcome.key == "no-results" || page.outcome.key == "too-common")
    out += "<p class=\"no-hits-help\">" + templates.message("no-results-help", {}) + "</p>\n";
  return out;
}

// The excerpts of the page's hits, from the stored text of their index (none
// without texts); past the deadline the rest are left out.
std::vector<std::optional<Excerpt>> page_excerpts(const ResultPage& page,
                                                  const std::vector<std::shared_ptr<const IndexText>>& texts,
                                                  const std::string& query, Deadline& deadline) {
  // There is one slot for each hit from the start, so an excerpt is found by the position of its
  // hit even when others are missing or the loop ends early.
  std::vector<std::optional<Excerpt>> excerpts(page.hits.size());
  if (texts.empty()) return excerpts;
  std::vector<std::unique_ptr<UnicodeWords>> words(texts.size());
  std::vector<std::vector<QueryTerm>> terms(texts.size());
  for (size_t h = 0; h < page.hits.size(); ++h) {
    // The clock is read before the first hit and then once every kDocumentsPerClockRead hits, so a
    // deadline that has already passed yields no excerpts at all.
    if (h % kDocumentsPerClockRead == 0 && deadline.passed()) break;
    const size_t i = page.hits[h].index;
    if (i >= texts.size() || !texts[i]) continue;
    // Words and terms depend on the profile of the index, not on the hit, so they are made at the
    // first hit of an index and used again for its later ones.
    if (!words[i]) {
      words[i] = std::make_unique<UnicodeWords>(page_settings(), texts[i]->profile);
      terms[i] = ranking_terms(query, page_settings(), texts[i]->profile);
    }
    if (const std::optional<VisibleText> visible = texts[i]->read(page.hits[h].hit->file_number))
      excerpts[h] = make_excerpt(*visible, terms[i], *words[i]);
  }
  return excerpts;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> security_headers(const HttpResponse& response) {
  // The policy starts from 'none' and allows only styles, images and form targets of the same
  // origin. A template that brings in a script, an inline style or a file from another host will
  // not work in a browser until this list changes. Caching for a day (86400 seconds) needs both
  // the cacheable flag and status 200.
  return {
      {"Content-Security-Policy",
       "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; base-uri 'none'; "
       "frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "same-origin"},
      {"Cache-Control", response.cacheable && response.status == 200 ? "public, max-age=86400" : "no-store"},
  };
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
      // Codes without a case fall back by range: 500 and 502 both read "Internal Server Error",
      // while 418 reads "Bad Request".
      return status >= 500 ? "Internal Server Error" : "Bad Request";
  }
}

void log_to_stderr(const std::string& message) {
  // One write a line, so that lines of threads at the same time stay whole.
  const std::string line = "kwest-web: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void Gateway::log_failure(const std::string& what, const std::exception& error) const {
  log_(what + ": " + error.what());
}

// Turns a std::exception from any step of answer_request into a logged 500 page. That page is made
// after the try block, so head_only has to be set here again: answer_request did not reach its own
// assignment.
HttpResponse Gateway::respond(const HttpRequest& request, Searcher& searcher) const {
  try {
    return answer_request(request, searcher);
  } catch (const std::exception& error) {
    log_failure("a request failed", error);
  }
  HttpResponse failed = error_page(request, 500, templates_.message("failed", {}));
  failed.head_only = request.method == "HEAD";
  return failed;
}

HttpResponse Gateway::answer_request(const HttpRequest& request, Searcher& searcher) const {
  HttpResponse response;
  // The method is tested before the path, so a POST to an unknown path gives 405 and not 404.
  if (request.method != "GET" && request.method != "HEAD") {
    response = error_page(request, 405, templates_.message("not-allowed", {}));
  } else if (request.path.empty() || request.path == "/") {
    response = search_page(request, searcher);
  } else if (request.path == "/opensearch.xml") {
    response = opensearch(request);
    response.cacheable = true;
  } else if (request.path == "/style.css") {
    response.content_type = "text/css; charset=utf-8";
    response.body = templates_.style;
    response.cacheable = true;
  } else {
    response = error_page(request, 404, templates_.message("not-found", {}));
  }
  // Set once after the branches because each of them replaces or fills the response. The body is
  // still built for HEAD; the writer of the response leaves it out.
  response.head_only = request.method == "HEAD";
  return response;
}

// Call this only when the body is complete, since it converts the body as a whole. On a UTF-8 page
// a lone byte 0xE9 becomes the two bytes C3 A9; a Windows-1252 body stays as it is.
void Gateway::finish_html(HttpResponse& response) const {
  response.content_type = std::string("text/html; charset=") + charset_name(config_.charset);
  // Stored bytes that are no UTF-8 are shown as the code page's characters,
  // so that a UTF-8 page is always valid UTF-8.
  if (config_.charset == Charset::kUtf8) response.body = utf8_text(response.body, Charset::kUtf8);
}

// The message goes into the page as HTML, so a caller that builds it from request text must escape
// that text first, as search_page does with the parser's problem.
HttpResponse Gateway::error_page(const HttpRequest& request, int status, const std::string& message) const {
  HttpResponse response;
  response.status = status;
  std::vector<std::string> v(kErrSlots);
  v[kErrSite] = html(config_.site_name);
  v[kErrBase] = html(request.script_name);
  v[kErrStatus] = std::to_string(status);
  v[kErrMessage] = message;
  v[kErrCharset] = charset_name(config_.charset);
  templates_.error.render(response.body, v);
  finish_html(response);
  return response;
}

// Serves requests for which there is no usable HttpRequest: an empty one stands in, so the page is
// rendered with an empty base.
HttpResponse Gateway::refusal(int status) const {
  std::vector<std::string> values(kMsgSlots);
  values[kMsgName] = "the request is too long or malformed";
  return error_page(HttpRequest{}, status, templates_.message("bad-request", values));
}

// The error page is made first in both formats because it sets the status; for JSON its type and
// body are then replaced, with the same message key.
HttpResponse Gateway::search_failure(const HttpRequest& http, AnswerFormat format, int status, const char* key) const {
  HttpResponse response = error_page(http, status, templates_.message(key, {}));
  if (format == AnswerFormat::kJson) {
    response.content_type = kJsonType;
    response.body = json_ending(key, templates_.message(key, {}), config_.charset);
  }
  return response;
}

HttpResponse Gateway::search_page(const HttpRequest& http, Searcher& searcher) const {
  SearchRequest request;
  std::string problem;
  if (!parse_search_request(http.query_string, config_, request, problem)) {
    std::vector<std::string> values(kMsgSlots);
    values[kMsgName] = html(problem);
    return error_page(http, 400, templates_.message("bad-request", values));
  }
  // A query of blanks only is answered with the bare form: no search runs and no deadline is
  // started.
  if (request.query.find_first_not_of(" \t\r\n") == std::string::npos) {
    return answer(http, request, SearchResults{}, empty_result_page(request, config_.hits_per_page));
  }
  const auto started = std::chrono::steady_clock::now();
  const auto limit = std::chrono::milliseconds(config_.time_limit_ms);
  // The engine reads the double quotes as phrases; ranking, excerpts and
  // suggestions take each phrase as its words.
  SearchQuery query = search_query(config_, request);
  const PhraseQuery phrases = split_phrases(request.query);
  // The page reads the stored texts only when every index file of the set has one.
  std::vector<std::shared_ptr<const IndexText>> texts;
  bool all_text = !query.index_files.empty();
  for (const std::string& file : query.index_files) {
    texts.push_back(shelf_->text_of(file));
    // The loop goes on after a file without a text, so texts keeps one entry for each index file,
    // in the same order. Hits find their text by that index.
    all_text = all_text && texts.back();
  }
  // One missing text turns off relevance ordering and excerpts for the whole set, and makes the
  // page say that phrases were searched as words.
  if (!all_text) texts.clear();
  query.texts = texts;
  const bool by_relevance = all_text && config_.ranking == Ranking::kRelevance;
  // Ordering needs more hits than the page shows, or a better hit further down could never rise to
  // page 1. Deeper pages that already ask for more keep their larger number.
  if (by_relevance) query.max_hits = std::max<int>(query.max_hits, static_cast<int>(kRelevanceDepth));
  SearchResults results;
  // Time spent waiting since the request was received counts against the limit: with a limit of
  // 2000 ms, a request received 500 ms ago has 1500 ms left. A default time_point means that no
  // receipt time was recorded, so the limit runs from now.
  const auto start = http.received == Deadline::Clock::time_point{} ? clock_() : http.received;
  Deadline deadline(start + limit, clock_);
  try {
    results = searcher.search(query, deadline);
    if (by_relevance) {
      order_results_by_relevance(
          results, [&](size_t i) { return i < texts.size() ? texts[i] : nullptr; }, phrases.query, deadline);
    }
  } catch (const std::exception& error) {
    // Caught here rather than left to respond, which would give an HTML page even to a client that
    // asked for JSON.
    log_failure("a search failed", error);
    return search_failure(http, request.format, 500, "failed");
  }
  if (results.end == SearchEnd::kTimedOut) return search_failure(http, request.format, 503, "too-slow");
  // Cut into a page only after the ordering above, so that ranks and page limits follow the final
  // order.
  const ResultPage page = make_result_page(request, results, config_.hits_per_page);
  PageNotes notes;
  notes.phrases_as_words = !phrases.phrases.empty() && !all_text;
  if (page.outcome.key == "no-results")
    notes.suggestion = suggest_query(phrases.query, query.index_files, page_settings(), deadline);
  const std::vector<std::optional<Excerpt>> excerpts = page_excerpts(page, texts, phrases.query, deadline);
  // Suggestions and excerpts end with the search's time, as the search does.
  if (deadline.found_passed()) return search_failure(http, request.format, 503, "too-slow");
  // Measured from the start of the search, not from receipt, so the time shown can be shorter than
  // the time charged to the deadline.
  notes.took_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  return answer(http, request, results, page, notes, excerpts);
}

HttpResponse Gateway::answer(const HttpRequest& http, const SearchRequest& request, const SearchResults& results,
                             const ResultPage& page, const PageNotes& notes,
                             const std::vector<std::optional<Excerpt>>& excerpts) const {
  HttpResponse response;
  // JSON returns before any template is touched and skips finish_html, which would overwrite its
  // content type.
  if (request.format == AnswerFormat::kJson) {
    response.content_type = kJsonType;
    response.body =
        json_answer(request, page, results, message_text(templates_, page.outcome, page, request.query, false), config_,
                    notes, excerpts);
    return response;
  }
  std::string& out = response.body;
  std::vector<std::string> head(kHeadSlots);
  head[kHeadSite] = html(config_.site_name);
  head[kHeadSelf] = html(self_url(http));
  head[kHeadBase] = html(http.script_name);
  head[kHeadQuery] = html(request.query);
  head[kHeadSets] = set_choice(config_, request);
  head[kHeadParts] = part_choices(request, config_.show_parts);
  head[kHeadSummary] = message_text(templates_, page.outcome, page, request.query, true);
  head[kHeadFirst] = std::to_string(page.first_rank());
  head[kHeadCharset] = charset_name(config_.charset);
  if (!page.outcome.key.empty() && page.outcome.key != "no-words") {
    std::vector<std::string> took(kMsgSlots);
    took[kMsgTotal] = std::to_string(notes.took_ms);
    head[kHeadTook] = "<p class=\"took\">" + templates_.message("took", took) + "</p>";
  }
  SearchRequest suggested = request;
  // The suggestion link repeats the visitor's request with only the query changed, so the chosen
  // set and parts are kept. It is built even without a suggestion; page_advice then ignores it.
  suggested.query = notes.suggestion;
  suggested.page = 1;
  head[kHeadAdvice] = page_advice(templates_, page, notes, page_href(http, suggested, config_, 1));
  templates_.header.render(out, head);
  // One highlighter for the stemmed index files and one for the others.
  std::optional<Highlighter> marks[2];
  int64_t rank = page.first_rank();
  for (const ShownHit& shown : page.hits) {
    // A bool picks the highlighter, 0 or 1, and each is built at the first hit that needs it, so a
    // page from one kind of index builds just one.
    if (!marks[shown.stemmed]) marks[shown.stemmed].emplace(request.query, shown.stemmed, config_.charset);
    // The position comes from the address of the element, so the loop variable must stay a
    // reference into page.hits; a copy would give a meaningless index. Excerpts may be fewer than
    // the hits, and the rest get none.
    const size_t at = static_cast<size_t>(&shown - page.hits.data());
    render_hit(out, templates_, config_, *shown.hit, rank++, *marks[shown.stemmed],
               at < excerpts.size() ? excerpts[at] : std::nullopt);
  }
  std::vector<std::string> foot(kFootSlots);
  foot[kFootSite] = head[kHeadSite];
  foot[kFootPages] = pages_nav(http, request, page, config_);
  templates_.footer.render(out, foot);
  finish_html(response);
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
    // The configured base address wins over the header. A Host that is missing, has 256 bytes or
    // more, or holds another character gives "localhost".
    origin = std::string(request.https ? "https://" : "http://") + (plain ? request.host : "localhost");
  }
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  HttpResponse response;
  response.content_type = "application/opensearchdescription+xml; charset=utf-8";
  std::vector<std::string> v(kOsSlots);
  // This document is declared as UTF-8 even when the pages are Windows-1252, so the name is
  // converted before it is escaped. The charset slot still names the charset of the pages.
  v[kOsSite] = html(utf8_text(config_.site_name, config_.charset));
  v[kOsCharset] = charset_name(config_.charset);
  v[kOsSearch] = html(origin + self_url(request));
  templates_.opensearch.render(response.body, v);
  return response;
}

}  // namespace kwest::web
