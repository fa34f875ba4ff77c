// The gateway's parts on their own: escaping for each context, which stored
// paths become links, the checks of a request, the words a query highlights,
// the configuration's directives, templates, and how the endings of a search
// (past its time limit and failed ones among them) are answered.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

#include "index_builder.h"
#include "support.h"
#include "web/escaping.h"
#include "web/gateway.h"
#include "web/highlight.h"
#include "web/request.h"
#include "web/searcher.h"
#include "web/server.h"
#include "web/templates.h"
#include "web/web_config.h"

namespace kwest::web {
namespace {

TEST(Escaping, HtmlAndJson) {
  EXPECT_EQ(html("<a href=\"x\" onclick='y'>&</a>"), "&lt;a href=&quot;x&quot; onclick=&#39;y&#39;&gt;&amp;&lt;/a&gt;");
  EXPECT_EQ(html(std::string("a\0b\x01", 4)), "a b ");
  std::string json;
  append_json_string(json, std::string("q\"\\\n\x7f\xe9\x80", 7), Charset::kWindows1252);
  EXPECT_EQ(json, "\"q\\\"\\\\\\u000A\\u007F\xc3\xa9\xe2\x82\xac\"");
}

// In UTF-8 valid sequences pass; any other byte is read as Windows-1252, so
// the text written is valid UTF-8 whatever was stored.
TEST(Escaping, StoredBytesAsUtf8InEitherCharset) {
  const struct {
    const char* stored;
    const char* windows_1252;
    const char* utf_8;
  } cases[] = {
      {"caf\xc3\xa9", "caf\xc3\x83\xc2\xa9", "caf\xc3\xa9"},
      {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xa2\xe2\x80\x9a\xc2\xac \xc3\xb0\xc5\xb8\xcb\x9c\xe2\x82\xac",
       "\xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xe9t\xe9", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},                    // a lone code-page byte
      {"\xc3", "\xc3\x83", "\xc3\x83"},                                           // a sequence cut short
      {"\xc0\xaf \xed\xa0\x80", "\xc3\x80\xc2\xaf \xc3\xad\xc2\xa0\xe2\x82\xac",  // overlong, surrogate
       "\xc3\x80\xc2\xaf \xc3\xad\xc2\xa0\xe2\x82\xac"},
      {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac",
       "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac"},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_text(c.stored, Charset::kWindows1252), c.windows_1252) << c.stored;
    EXPECT_EQ(utf8_text(c.stored, Charset::kUtf8), c.utf_8) << c.stored;
  }
  std::string json;
  append_json_string(json, "\"caf\xc3\xa9\xff\"", Charset::kUtf8);
  EXPECT_EQ(json, "\"\\\"caf\xc3\xa9\xc3\xbf\\\"\"");
  EXPECT_STREQ(charset_name(Charset::kUtf8), "utf-8");
  EXPECT_STREQ(charset_name(Charset::kWindows1252), "windows-1252");
}

TEST(Escaping, OnlyHttpHttpsAndRelativePathsBecomeLinks) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://example.org/a b.html", "http://example.org/a%20b.html"},
      {"HTTPS://example.org/?q=1&x=\"", "HTTPS://example.org/?q=1&x=%22"},
      {"docs/a.html", "docs/a.html"},
      {"/docs/<b>.html", "/docs/%3Cb%3E.html"},
      {"javascript:alert(1)", ""},
      {" javascript:alert(1)", ""},
      {"JaVaScRiPt:alert(1)", ""},
      {"data:text/html,<script>", ""},
      {"//evil.example/x", ""},
      {"\\\\evil.example/x", ""},
      {"", ""},
      {"dir/a:b.html", "dir/a:b.html"},
      {"\x01javascript:alert(1)", ""},
      {"java\tscript:alert(1)", ""},
      {"javascript&#58;alert(1)", "javascript&#58;alert(1)"},  // no scheme: a relative path, its & escaped in the page
      {"&#106;avascript:alert(1)", "&#106;avascript:alert(1)"},  // "&" then a fragment, as the page escapes it
      {"/\\evil.example/x", ""},
      {"\t//evil.example/x", "%09//evil.example/x"},
      {"\\/evil.example/x", ""},
  };
  for (const auto& [path, link] : cases) EXPECT_EQ(safe_link(path), link) << path;
}

WebConfig two_sets() {
  WebConfig config;
  EXPECT_EQ(parse_web_config("IndexSet site a.kwestix\nIndexSet all a.kwestix b.kwestix\n", config), "");
  return config;
}

TEST(Request, GoodRequests) {
  const WebConfig config = two_sets();
  SearchRequest r;
  std::string problem;
  ASSERT_TRUE(
      parse_search_request("q=gard%2A+and+author%3Dann&set=all&t=t&t=Bh&page=3&format=json&utm=x", config, r, problem))
      << problem;
  EXPECT_EQ(r.query, "gard* and author=ann");
  EXPECT_EQ(r.set, "all");
  EXPECT_EQ(r.parts, "tBh");
  EXPECT_EQ(r.page, 3);
  EXPECT_EQ(r.format, AnswerFormat::kJson);
  ASSERT_TRUE(parse_search_request("", config, r, problem));
  EXPECT_EQ(r.set, "site");
  ASSERT_TRUE(parse_search_request("q=" + std::string(5000, 'a'), config, r, problem));
  EXPECT_EQ(r.query.size(), 1999u);
}

TEST(Request, BadRequestsAreRefused) {
  const WebConfig config = two_sets();
  const char* cases[] = {"q=%zz", "q=%4",   "q=a%",       "q=a%00",   "q=a&q=b", "set=a.kwestix", "set=../etc",
                         "t=x",   "page=0", "page=10001", "page=1e3", "page=",   "format=xml",    "set=site&set=all"};
  for (const char* qs : cases) {
    SearchRequest r;
    std::string problem;
    EXPECT_FALSE(parse_search_request(qs, config, r, problem)) << qs;
    EXPECT_FALSE(problem.empty()) << qs;
  }
  SearchRequest r;
  std::string problem;
  EXPECT_FALSE(parse_search_request("q=" + std::string(kMaxQueryString, 'a'), config, r, problem));
}

TEST(Highlight, QueryWordsAreMarkedAsTheEngineReadsThem) {
  struct Case {
    const char* query;
    const char* text;
    const char* field;
    const char* marked;
  };
  const Case cases[] = {
      {"garden and railway", "The Garden Railway.", "", "The <mark>Garden</mark> <mark>Railway</mark>."},
      {"comp*", "A computer, compact", "", "A <mark>computer</mark>, <mark>compact</mark>"},
      {"club and not railway", "railway club", "", "railway <mark>club</mark>"},
      {"author=ann or steam", "Ann steam", "author", "<mark>Ann</mark> <mark>steam</mark>"},
      {"author=ann or steam", "Ann steam", "", "Ann <mark>steam</mark>"},
      {"(and or)", "and or", "", "and or"},
      {"x", "&lt;x&gt; &amp; <y>", "", "&lt;<mark>x</mark>&gt; &amp; &lt;y&gt;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Highlighter(c.query, false, Charset::kWindows1252).mark(c.text, c.field), c.marked) << c.query;
  }
  EXPECT_EQ(Highlighter("running", true, Charset::kWindows1252).mark("Runs run", ""),
            "<mark>Runs</mark> <mark>run</mark>");
  // In UTF-8 a character of several bytes is part of its word, never cut by a mark.
  EXPECT_EQ(Highlighter("caf\xc3\xa9 or z\xc3\xbc*", false, Charset::kUtf8)
                .mark("Un caf\xc3\xa9 \xc3\xa0 Z\xc3\xbcrich, caf\xc3\xa9s", ""),
            "Un <mark>caf\xc3\xa9</mark> \xc3\xa0 <mark>Z\xc3\xbcrich</mark>, caf\xc3\xa9s");
}

TEST(WebConfig, DirectivesAndTheirErrors) {
  WebConfig config;
  EXPECT_EQ(
      parse_web_config("# comment\nIndexSet a x.kwestix\n  hitsperpage 25\nSiteName  My \"Site\" \n"
                       "LinkPrefix /srv/ https://e.org/\nTimeLimit 2.5\nProperties author description\ncharset UTF-8\n",
                       config),
      "");
  EXPECT_EQ(config.default_set, "a");
  EXPECT_EQ(config.hits_per_page, 25);
  EXPECT_EQ(config.site_name, "My \"Site\"");
  EXPECT_EQ(config.time_limit_ms, 2500);
  EXPECT_EQ(config.properties.size(), 2u);
  EXPECT_EQ(config.charset, Charset::kUtf8);
  EXPECT_EQ(WebConfig{}.charset, Charset::kWindows1252);
  const std::pair<const char*, const char*> bad[] = {
      {"IndexSet a\n", "line 1: IndexSet"},
      {"IndexSet a/b x\n", "line 1: IndexSet"},
      {"IndexSet a x\nIndexSet a y\n", "line 2: IndexSet a is given twice"},
      {"IndexSet a x\nHitsPerPage 0\n", "line 2: HitsPerPage"},
      {"IndexSet a x\nTimeLimit -1\n", "line 2: TimeLimit"},
      {"IndexSet a x\nFrobnicate\n", "line 2: unknown directive"},
      {"IndexSet a x\nCharset latin-1\n", "line 2: Charset needs windows-1252 or utf-8"},
      {"IndexSet a x\nDefaultSet b\n", "DefaultSet names no IndexSet: b"},
      {"HitsPerPage 5\n", "no IndexSet is given"},
  };
  for (const auto& [text, message] : bad) {
    WebConfig c;
    EXPECT_NE(parse_web_config(text, c).find(message), std::string::npos) << text;
  }
}

TEST(Templates, PlaceholdersAreCheckedWhenRead) {
  Template t;
  std::string problem;
  ASSERT_TRUE(t.parse("<p>{{a}} and {{b}}{{a}}</p>", {"a", "b"}, problem));
  std::string out;
  t.render(out, {"1", "2"});
  EXPECT_EQ(out, "<p>1 and 21</p>");
  EXPECT_FALSE(t.parse("{{c}}", {"a"}, problem));
  EXPECT_NE(problem.find("{{c}}"), std::string::npos);
  EXPECT_FALSE(t.parse("{{a", {"a"}, problem));
  Templates defaults;
  ASSERT_TRUE(load_templates("", defaults, problem)) << problem;
  EXPECT_EQ(defaults.message("too-slow", {}), "The search took too long: try a narrower query");
}

TEST(Templates, AFolderReplacesTheFilesItHolds) {
  const std::string dir = testing::TempDir() + "kwest-web-templates";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/messages.txt") << "# mine\ntoo-slow Slow: {{query}}\n";
  std::ofstream(dir + "/style.css") << "body{}";
  Templates mine;
  std::string problem;
  ASSERT_TRUE(load_templates(dir, mine, problem)) << problem;
  EXPECT_EQ(mine.message("too-slow", {"q"}), "Slow: q");
  EXPECT_EQ(mine.style, "body{}");
  EXPECT_EQ(mine.message("no-results", {"q"}), "No page contains q");  // the keys it does not give stay
  std::ofstream(dir + "/hit.html") << "<li>{{nosuch}}</li>";
  EXPECT_FALSE(load_templates(dir, mine, problem));
  EXPECT_EQ(problem, "hit.html: unknown placeholder {{nosuch}}");
  std::filesystem::remove_all(dir);
}

// A searcher that answers as the test says.
class ScriptedSearcher : public Searcher {
 public:
  explicit ScriptedSearcher(std::function<SearchResults(const SearchQuery&, Deadline&)> answer)
      : answer_(std::move(answer)) {}
  SearchResults search(const SearchQuery& query, Deadline deadline) override { return answer_(query, deadline); }

 private:
  std::function<SearchResults(const SearchQuery&, Deadline&)> answer_;
};

// Works, as a long search does, until the deadline has passed.
SearchResults until_the_deadline(const SearchQuery&, Deadline& deadline) {
  while (!deadline.passed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  SearchResults results;
  results.end = SearchEnd::kTimedOut;
  return results;
}

Templates default_templates() {
  Templates templates;
  std::string problem;
  EXPECT_TRUE(load_templates("", templates, problem)) << problem;
  return templates;
}

HttpRequest search_request(const std::string& query_string) {
  HttpRequest request;
  request.method = "GET";
  request.query_string = query_string;
  return request;
}

// Every way a search can end has its status, its message on the page and its
// key in the JSON answer; the results carry no message text to read.
TEST(Gateway, EachSearchEndingHasItsPageAndJsonKey) {
  const Templates templates = default_templates();
  const Gateway gateway(two_sets(), templates);
  auto ended = [](SearchEnd end, std::string concerns = "") {
    SearchResults results;
    results.end = end;
    results.concerns = std::move(concerns);
    results.indexes.emplace_back().index_file = "/srv/secret/a.kwestix";
    return results;
  };
  auto answered = [](IndexOutcome outcome, int64_t total) {
    SearchResults results;
    IndexResults& index = results.indexes.emplace_back();
    index.outcome = outcome;
    index.total = total;
    if (total > 0) index.hits.emplace_back().path = "docs/a.html";
    return results;
  };
  const struct {
    SearchResults results;
    int status;
    const char* key;
    const char* name;  // what the message names
  } cases[] = {
      {ended(SearchEnd::kNoWords), 200, "no-words", ""},
      {ended(SearchEnd::kAllTooCommon), 200, "all-too-common", ""},
      {ended(SearchEnd::kEmptyIndexes), 200, "empty-index", ""},
      {ended(SearchEnd::kCannotOpen, "/srv/secret/a.kwestix"), 200, "unavailable", ""},
      {ended(SearchEnd::kUnknownFormat, "/srv/secret/a.kwestix"), 200, "unavailable", ""},
      {ended(SearchEnd::kUnknownMetaName, "nosuch"), 200, "unknown-field", "nosuch"},
      {ended(SearchEnd::kUnknownProperty, "author"), 200, "unknown-property", ""},
      {ended(SearchEnd::kTimedOut), 503, "too-slow", ""},
      {answered(IndexOutcome::kNoResults, 0), 200, "no-results", ""},
      {answered(IndexOutcome::kWordTooCommon, 0), 200, "too-common", ""},
      {answered(IndexOutcome::kHits, 1), 200, "hits-one", ""},
  };
  for (const auto& c : cases) {
    ScriptedSearcher searcher([&c](const SearchQuery&, Deadline&) { return c.results; });
    const HttpResponse page = gateway.respond(search_request("q=red+%3Cb%3E"), searcher);
    EXPECT_EQ(page.status, c.status) << c.key;
    std::vector<std::string> values(kMsgSlots);
    values[kMsgQuery] = "red &lt;b&gt;";
    values[kMsgName] = c.name;
    values[kMsgTotal] = "1";
    EXPECT_NE(page.body.find(templates.message(c.key, values)), std::string::npos) << c.key;
    EXPECT_EQ(page.body.find("/srv/secret"), std::string::npos) << c.key;
    const HttpResponse json = gateway.respond(search_request("q=red+%3Cb%3E&format=json"), searcher);
    EXPECT_EQ(json.status, c.status) << c.key;
    EXPECT_EQ(json.content_type, "application/json; charset=utf-8") << c.key;
    EXPECT_NE(json.body.find(std::string("\"outcome\":\"") + c.key + "\""), std::string::npos) << c.key;
  }
}

TEST(Gateway, ASearchPastTheTimeLimitIsA503) {
  WebConfig config = two_sets();
  config.time_limit_ms = 20;
  const Gateway gateway(config, default_templates());
  ScriptedSearcher slow(until_the_deadline);
  const HttpResponse page = gateway.respond(search_request("q=f*+f*+f*"), slow);
  EXPECT_EQ(page.status, 503);
  EXPECT_NE(page.body.find("try a narrower query"), std::string::npos);
  EXPECT_EQ(gateway.respond(search_request("q=a&format=json"), slow).body,
            "{\"outcome\":\"too-slow\",\"message\":\"The search took too long: try a narrower query\"}\n");
  // The program's searcher hands the deadline to the engine, which ends at once
  // when it has passed.
  IndexFileSearcher searcher;
  SearchQuery query;
  query.query = "apple";
  query.index_files = {"none.kwestix"};
  EXPECT_EQ(searcher.search(query, Deadline(Deadline::Clock::now() - std::chrono::seconds(1))).end,
            SearchEnd::kTimedOut);
  EXPECT_EQ(searcher.search(query, Deadline()).end, SearchEnd::kCannotOpen);
}

TEST(Gateway, ASearchThatThrowsAnswers500AndIsLogged) {
  std::vector<std::string> logged;
  std::mutex log_mutex;
  const Gateway gateway(two_sets(), default_templates(), [&](const std::string& line) {
    const std::lock_guard lock(log_mutex);
    logged.push_back(line);
  });
  ScriptedSearcher failing([](const SearchQuery&, Deadline&) -> SearchResults { throw std::bad_alloc(); });
  const HttpResponse page = gateway.respond(search_request("q=apple"), failing);
  EXPECT_EQ(page.status, 500);
  EXPECT_NE(page.body.find("The search could not be finished"), std::string::npos);
  const HttpResponse json = gateway.respond(search_request("q=apple&format=json"), failing);
  EXPECT_EQ(json.status, 500);
  EXPECT_NE(json.body.find("\"outcome\":\"failed\""), std::string::npos);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], "a search failed: std::bad_alloc");
}

// Answers on one end of a socket pair: what serve_connection sends for the
// requests written at once, read until the connection is closed or two
// seconds pass.
std::string exchange(const Gateway& gateway, Searcher& searcher, const std::string& requests) {
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  int served = 0;
  std::thread server([&] {
    serve_connection(ends[0], gateway, searcher, served);
    shutdown(ends[0], SHUT_RDWR);
  });
  EXPECT_EQ(write(ends[1], requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
  std::string answer;
  char chunk[4096];
  ssize_t n;
  while ((n = read(ends[1], chunk, sizeof chunk)) > 0) answer.append(chunk, static_cast<size_t>(n));
  server.join();
  close(ends[0]);
  close(ends[1]);
  return answer;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The standalone server's connection: a search past the time limit is
// answered with the 503 page and one that throws with the 500 page, and the
// requests after them on the same connection are served.
TEST(ServeConnection, SlowAndFailingSearchesAreAnsweredAndTheNextRequestIsServed) {
  WebConfig config = two_sets();
  config.time_limit_ms = 50;
  const Gateway gateway(config, default_templates(), [](const std::string&) {});
  ScriptedSearcher searcher([](const SearchQuery& query, Deadline& deadline) {
    if (query.query == "fail") throw std::bad_alloc();
    if (query.query == "slow") return until_the_deadline(query, deadline);
    return SearchResults{};
  });
  const std::string answer = exchange(gateway, searcher,
                                      "GET /?q=slow HTTP/1.1\r\nHost: x\r\n\r\n"
                                      "GET /?q=fail HTTP/1.1\r\nHost: x\r\n\r\n"
                                      "GET /?q=anything HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const size_t slow = answer.find("HTTP/1.1 503"), failed = answer.find("HTTP/1.1 500"),
               served = answer.find("HTTP/1.1 200");
  ASSERT_NE(slow, std::string::npos) << answer;
  ASSERT_NE(failed, std::string::npos) << answer;
  ASSERT_NE(served, std::string::npos) << answer;
  EXPECT_LT(slow, failed);
  EXPECT_LT(failed, served);
  EXPECT_EQ(count(answer, "HTTP/1.1 "), 3u);
  EXPECT_NE(answer.find("try a narrower query"), std::string::npos);
  EXPECT_NE(answer.find("No page contains anything"), std::string::npos);
}

// The indexes of a set need not all hold every property of the
// configuration: one that lacks it shows its hits without the value.
TEST(Gateway, APropertyThatOneIndexOfTheSetLacksReadsAsEmpty) {
  test::TempDir dir;
  test::IndexBuilder with, without;
  with.word("apple", {{1, 40, 9, 1}});
  with.file("d/1.html", "One", 101, {{2, "Ann"}});
  with.meta_entries = {"author\"2"};
  without.word("apple", {{1, 3, 1, 1}});
  without.file("o/1.html", "Other", 9);
  test::write_file(dir.file("with.kwestix"), with.build());
  test::write_file(dir.file("without.kwestix"), without.build());
  IndexFileSearcher searcher;
  SearchQuery query;
  query.query = "apple";
  query.index_files = {dir.file("without.kwestix"), dir.file("with.kwestix")};
  query.structure_mask = 1;  // anywhere in the file
  query.properties = {"author"};
  const SearchResults results = searcher.search(query, Deadline());
  EXPECT_EQ(results.end, SearchEnd::kAnswered);
  ASSERT_EQ(results.indexes.size(), 2u);
  EXPECT_EQ(results.indexes[0].hits.at(0).properties.at(0).second, "");
  EXPECT_EQ(results.indexes[1].hits.at(0).properties.at(0).second, "Ann");
  query.properties = {"colour"};
  EXPECT_EQ(searcher.search(query, Deadline()).end, SearchEnd::kUnknownProperty);
}

}  // namespace
}  // namespace kwest::web
