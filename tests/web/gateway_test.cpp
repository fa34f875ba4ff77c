// The gateway's parts on their own: escaping for each context, which stored
// paths become links, the checks of a request, the words a query highlights,
// the configuration's directives, templates, and how the endings of a search
// (past its time limit and failed ones among them) are answered.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include "counting_clock.h"
#include "index_builder.h"
#include "search/phrase_query.h"
#include "search/structure_mask.h"
#include "support.h"
#include "web/escaping.h"
#include "web/gateway.h"
#include "web/highlight.h"
#include "web/http_connection.h"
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

// The bytes of requests as the standalone server reads them: whole or not
// yet, and the request taken or refused.
TEST(HttpRequests, LineEndsLengthsAndRefusals) {
  const struct {
    std::string bytes;
    ReadResult result;
    int refusal;
    std::string path, rest;  // of a request taken: its path and the bytes left
  } cases[] = {
      {"GET /a?q=1 HTTP/1.1\r\nHost: x\r\n\r\nGET", ReadResult::kRequest, 0, "/a", "GET"},
      {"GET /a HTTP/1.1\nHost: x\n\nnext", ReadResult::kRequest, 0, "/a", "next"},
      {"GET /a HTTP/1.1\r\nHost: x\n\r\n", ReadResult::kRequest, 0, "/a", ""},
      {"\r\n\nGET /b HTTP/1.0\n\n", ReadResult::kRequest, 0, "/b", ""},
      {"GET /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET", ReadResult::kRequest, 0, "/a", "GET"},
      {"GET /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nab", ReadResult::kPartial, 0, "", ""},
      {"GET /a HTTP/1.1\r\nHost: x\r\n", ReadResult::kPartial, 0, "", ""},
      {"GET /a HTTP/1.1\r\nHost: x\n\r", ReadResult::kPartial, 0, "", ""},
      // One body read two ways would let the rest pass as a request of its own.
      {"GET /a HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 20\r\n\r\n", ReadResult::kRefused, 400, "", ""},
      {"GET /a HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", ReadResult::kRefused, 400, "", ""},
      {"GET /a HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", ReadResult::kRefused, 400, "", ""},
      {"GET /a HTTP/1.1\r\nContent-Length : 5\r\n\r\nhello", ReadResult::kRefused, 400, "", ""},
      {"GET /a HTTP/1.1\r\nHost: x\ry\r\n\r\n", ReadResult::kRefused, 400, "", ""},
      {"GET /a HTTP/1.1\r\n folded: x\r\n\r\n", ReadResult::kRefused, 400, "", ""},
      {"GET /a HTTP/1.1\r\nContent-Length: 9000\r\n\r\n", ReadResult::kRefused, 413, "", ""},
      {"GET /" + std::string(kMaxRequestHead, 'a'), ReadResult::kRefused, 414, "", ""},
      {"GET / HTTP/1.1\r\n" + std::string(kMaxRequestHead, 'a'), ReadResult::kRefused, 431, "", ""},
  };
  for (const auto& c : cases) {
    std::string input = c.bytes;
    HttpRequest request;
    bool keep_alive = false;
    int refusal = 0;
    EXPECT_EQ(take_request(input, request, keep_alive, refusal), c.result) << c.bytes;
    if (c.result == ReadResult::kRefused) {
      EXPECT_EQ(refusal, c.refusal) << c.bytes;
    }
    if (c.result == ReadResult::kRequest) {
      EXPECT_EQ(request.path, c.path) << c.bytes;
      EXPECT_EQ(input, c.rest) << c.bytes;
    }
    // The scan finds a request whole (or refusable) exactly when taking it
    // needs no more bytes, whether the bytes come at once or one by one.
    RequestScan at_once, by_bytes;
    bool whole = false;
    for (size_t n = 1; n <= c.bytes.size(); ++n) whole = by_bytes.whole(std::string_view(c.bytes).substr(0, n));
    EXPECT_EQ(at_once.whole(c.bytes), c.result != ReadResult::kPartial) << c.bytes;
    EXPECT_EQ(whole, c.result != ReadResult::kPartial) << c.bytes;
  }
}

// A client of the tests' server: a connection from a loopback address of
// its choice, with a time limit on every wait.
class Client {
 public:
  explicit Client(int port, const char* from = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    inet_pton(AF_INET, from, &self.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  }
  ~Client() { close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& bytes) const {
    EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // What comes within the time, until `enough` bytes or the server closes.
  std::string receive(std::chrono::milliseconds within, size_t enough = SIZE_MAX) {
    const auto until = std::chrono::steady_clock::now() + within;
    std::string got;
    while (got.size() < enough) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char chunk[65536];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got.append(chunk, static_cast<size_t>(n));
    }
    return got;
  }
  // True once the server has closed the connection (looks without waiting long).
  bool closed_by_server() {
    receive(std::chrono::milliseconds(20));
    return closed_;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

// The answers to "GET /?q=WORD" as the scripted searcher of the server tests
// gives them: "slow" works until its deadline, "fail" throws, any other word
// finds one hit at once (a page that needs no suggestion, so that a request
// that waited for a thread is still answered).
SearchResults scripted(const SearchQuery& query, Deadline& deadline) {
  if (query.query == "fail") throw std::bad_alloc();
  if (query.query == "slow") return until_the_deadline(query, deadline);
  SearchResults results;
  IndexResults& index = results.indexes.emplace_back();
  index.outcome = IndexOutcome::kHits;
  index.total = 1;
  index.hits.emplace_back().path = "docs/a.html";
  return results;
}

// A standalone server on a free loopback port, with a few connection threads.
class ServerTest : public ::testing::Test {
 protected:
  void start(int threads, int time_limit_ms, size_t places = 0) {
    WebConfig config = two_sets();
    config.threads = threads;
    config.time_limit_ms = time_limit_ms;
    gateway_ = std::make_unique<Gateway>(config, default_templates(), [](const std::string&) {});
    server_ = std::make_unique<Server>(*gateway_, searcher_);
    std::string message;
    ASSERT_TRUE(server_->start(ListenAddress{"127.0.0.1", 0}, message, places)) << message;
  }
  void TearDown() override {
    if (server_) server_->stop();
  }
  int port() const { return server_->port(); }

  // A search from a new connection is answered, within a second.
  void expect_probe_answered(const char* from = "127.0.0.1") {
    const auto asked = std::chrono::steady_clock::now();
    Client probe(port(), from);
    ASSERT_TRUE(probe.connected());
    probe.send("GET /?q=probe HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string answer = probe.receive(std::chrono::seconds(3));
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer.substr(0, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  }

  static double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }

  ScriptedSearcher searcher_{scripted};
  std::unique_ptr<Gateway> gateway_;
  std::unique_ptr<Server> server_;
};

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A search past the time limit is answered with the 503 page and one that
// throws with the 500 page, and the requests after them on the same
// connection are served; pipelined requests are answered in order.
TEST_F(ServerTest, SlowAndFailingSearchesAreAnsweredAndTheNextRequestIsServed) {
  start(1, 50);
  Client client(port());
  client.send(
      "GET /?q=slow HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /?q=fail HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /?q=anything HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const std::string answer = client.receive(std::chrono::seconds(5));
  const size_t slow = answer.find("HTTP/1.1 503"), failed = answer.find("HTTP/1.1 500"),
               served = answer.find("HTTP/1.1 200");
  ASSERT_NE(slow, std::string::npos) << answer;
  ASSERT_NE(failed, std::string::npos) << answer;
  ASSERT_NE(served, std::string::npos) << answer;
  EXPECT_LT(slow, failed);
  EXPECT_LT(failed, served);
  EXPECT_EQ(count(answer, "HTTP/1.1 "), 3u);
  EXPECT_NE(answer.find("try a narrower query"), std::string::npos);
  EXPECT_NE(answer.find("1 page contains anything"), std::string::npos);
}

// A deadline that passes anywhere in a page's work (the search, the test of
// its phrases, the ordering by relevance, the excerpts, the suggestion) ends
// the page as a 503, as one that passes in a lookup does.
TEST(Gateway, ADeadlineAnywhereInAPagesWorkIsA503) {
  using test::CountingClock;
  test::TempDir dir;
  test::write_file(dir.file("docs/a.html"), "<title>Vacuum guide</title><p>Use vacuum full to reclaim space.</p>");
  test::write_file(dir.file("docs/b.html"), "<title>Other</title><p>A full tank and a vacuum cleaner.</p>");
  test::write_file(dir.file("site.conf"), "TextMode unicode\nStoreText yes\n");
  ASSERT_EQ(test::run_kwestix({"-c", "site.conf", "-i", "docs", "-f", "site"}, dir.path()).status, 0);
  WebConfig config;
  ASSERT_EQ(parse_web_config("IndexSet site " + dir.file("site") + "\n", config), "");
  const Gateway gateway(
      config, default_templates(), [](const std::string&) {}, &CountingClock::now);
  IndexFileSearcher searcher;
  // The clock reads of the engine's search and of the ordering alone.
  auto search_reads = [&](const std::string& q) {
    SearchQuery query;
    query.query = q;
    query.index_files = {dir.file("site")};
    query.structure_mask = structure_mask("", false);
    query.texts = {open_index_text(dir.file("site"))};
    Deadline deadline = CountingClock::passing_at(std::numeric_limits<int>::max());
    SearchResults results = searcher.search(query, deadline);
    for (IndexResults& index : results.indexes)
      order_by_relevance(index, *query.texts[0], split_phrases(q).query, deadline);
    return CountingClock::reads;
  };
  const struct {
    const char* query;
    const char* shows;  // on the page when there is time
  } cases[] = {
      {"%22vacuum+full%22+or+cleaner", "<mark>vacuum</mark> <mark>full</mark>"},  // excerpts
      {"vacum", "Did you mean"},                                                  // a suggestion
  };
  for (const auto& c : cases) {
    CountingClock::pass_at(std::numeric_limits<int>::max());
    const HttpResponse page = gateway.respond(search_request(std::string("q=") + c.query), searcher);
    EXPECT_EQ(page.status, 200) << c.query;
    EXPECT_NE(page.body.find(c.shows), std::string::npos) << page.body;
    const int reads = CountingClock::reads;
    // The page's own time starts with a read; the excerpts or the suggestion read it too.
    std::string words = c.query;
    for (std::string from : {"%22", "+"}) {
      for (size_t at = words.find(from); at != std::string::npos; at = words.find(from))
        words.replace(at, from.size(), from == "+" ? " " : "\"");
    }
    EXPECT_GT(reads, 1 + search_reads(words)) << c.query;
    // The first read gives the page's start, from which the limit counts.
    for (int at = 2; at <= reads; ++at) {
      CountingClock::pass_at(at);
      EXPECT_EQ(gateway.respond(search_request(std::string("q=") + c.query), searcher).status, 503)
          << c.query << " " << at;
    }
  }
}

// A searcher kept from search to search reads its open files in place from
// the second search on: each answer is the one a new searcher gives.
TEST(Gateway, AKeptSearcherAnswersAsANewOne) {
  test::TempDir dir;
  test::IndexBuilder b;
  b.word("apple", {{1, 40, 9, 1}, {3, 7, 9, 1}});
  b.word("apricot", {{2, 5, 9, 1}});
  b.word("banana", {{2, 9, 9, 1}, {3, 11, 9, 1}});
  b.word("cherry", {{1, 2, 9, 1}});
  for (const char* name : {"d/1.html", "d/2.html", "d/3.html"}) b.file(name, name, 10);
  test::write_file(dir.file("i.kwestix"), b.build());
  auto answer = [&](IndexFileSearcher& searcher, const std::string& q) {
    SearchQuery query;
    query.query = q;
    query.index_files = {dir.file("i.kwestix")};
    query.structure_mask = 1;
    std::string shown;
    for (const IndexResults& index : searcher.search(query, Deadline()).indexes)
      for (const SearchHit& hit : index.hits) shown += hit.path + ":" + std::to_string(hit.rank) + " ";
    return shown;
  };
  IndexFileSearcher kept;
  for (int round = 0; round < 2; ++round) {
    for (const char* q : {"apple", "banana or cherry", "apricot and banana", "apple not banana", "ap*", "zebra"}) {
      IndexFileSearcher fresh;
      EXPECT_EQ(answer(kept, q), answer(fresh, q)) << q << " round " << round;
    }
  }
  EXPECT_EQ(answer(kept, "apple"), "d/1.html:40 d/3.html:7 ");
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

// Two differing lengths are a 400 and the end of the connection: what the
// second length would have read as a body is never served as a request.
TEST_F(ServerTest, ARequestReadTwoWaysIsRefusedAndTheConnectionClosed) {
  start(1, 1000);
  Client client(port());
  client.send(
      "GET /?q=a HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 41\r\n\r\n"
      "GET /nothing-here HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string answer = client.receive(std::chrono::seconds(5));
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 400") << answer;
  EXPECT_EQ(count(answer, "HTTP/1.1 "), 1u) << answer;
  EXPECT_TRUE(client.closed_by_server());
  // Bare LF line ends are read at once, as CR LF ones are.
  Client bare(port());
  const auto asked = std::chrono::steady_clock::now();
  bare.send("GET /?q=a HTTP/1.1\nHost: x\nConnection: close\n\n");
  EXPECT_EQ(bare.receive(std::chrono::seconds(5)).substr(0, 12), "HTTP/1.1 200");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
}

// Half request heads, more of them than threads, wait in the polling thread
// without spinning it, also after their clients have gone; a probe is
// answered meanwhile.
TEST_F(ServerTest, SlowClientsHoldNoThreadAndCostNoProcessor) {
  start(2, 1000);
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 20; ++i) {
    slow.push_back(std::make_unique<Client>(port()));
    slow.back()->send(i % 2 ? "GET /?q=a HTTP/1.1\r\nHo" : "GET /?q=a HTTP/1.1\r\nContent-Length: 10\r\n\r\nab");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double before = cpu_seconds();
  expect_probe_answered();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  slow.resize(10);  // half of them go, with their heads unfinished
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(cpu_seconds() - before, 0.3);
  expect_probe_answered();
}

// Clients that send a whole request and a byte of the next, or pipeline
// many requests and read none of the answers, hold no thread.
TEST_F(ServerTest, PipeliningClientsHoldNoThread) {
  start(2, 1000);
  std::vector<std::unique_ptr<Client>> clients;
  std::string many;
  for (int i = 0; i < 200; ++i) many += "GET /?q=" + std::string(2000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n";
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<Client>(port()));
    clients.back()->send("GET /?q=a HTTP/1.1\r\nHost: x\r\n\r\nG");
    clients.push_back(std::make_unique<Client>(port()));
    clients.back()->send(many);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  expect_probe_answered();
  // The half-sent request is answered once it is whole.
  Client& first = *clients[0];
  EXPECT_EQ(first.receive(std::chrono::seconds(2), 12).substr(0, 12), "HTTP/1.1 200");
  first.send("ET /?q=b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(count(first.receive(std::chrono::seconds(2)), "HTTP/1.1 200"), 1u);
}

// One whole answer on a kept-alive connection: its head and the body its
// Content-Length gives; "" when it does not come whole within two seconds.
std::string whole_answer(Client& client) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    const size_t end = got.find("\r\n\r\n");
    const size_t length = got.find("Content-Length: ");
    if (end != std::string::npos && length != std::string::npos && length < end &&
        got.size() >= end + 4 + std::stoul(got.substr(length + 16)))
      return got;
    got += client.receive(std::chrono::milliseconds(100), 1);
  }
  return "";
}

// A kept-alive client that asks again as soon as it has its answer is
// answered every time, also when its next request comes in pieces apart,
// until the last request a connection is served, which closes it.
TEST_F(ServerTest, KeptAliveRequestsThatComeAtOnceOrInPiecesAreAllAnswered) {
  start(1, 1000);
  Client client(port());
  const std::string request = "GET /?q=a HTTP/1.1\r\nHost: x\r\n\r\n";
  for (int i = 1; i <= kKeepAliveRequests; ++i) {
    if (i % 10 == 0) {
      client.send(request.substr(0, 20));
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 20 ? 0 : 20));
      client.send(request.substr(20));
    } else {
      client.send(request);
    }
    const std::string answer = whole_answer(client);
    ASSERT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << "request " << i << ": " << answer.substr(0, 200);
    EXPECT_EQ(answer.find("Connection: close") != std::string::npos, i == kKeepAliveRequests) << i;
  }
  EXPECT_TRUE(client.closed_by_server());
  expect_probe_answered();
}

// Searches that run to their deadline, more than there are threads, hold
// each thread no longer than the time limit, counted from when the request
// came: those queued behind them end in time too, and a probe gets through.
TEST_F(ServerTest, CostlySearchesEndAtTheirLimitAndLeaveRoom) {
  start(2, 300);
  std::atomic<bool> attacking{true};
  std::vector<std::thread> attackers;
  std::atomic<int> late{0};
  for (int i = 0; i < 12; ++i) {
    attackers.emplace_back([&] {
      while (attacking) {
        const auto asked = std::chrono::steady_clock::now();
        Client client(port());
        client.send("GET /?q=slow HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const std::string answer = client.receive(std::chrono::seconds(5));
        if (answer.substr(0, 12) != "HTTP/1.1 503" ||
            std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(900))
          ++late;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int i = 0; i < 3; ++i) expect_probe_answered();
  attacking = false;
  for (std::thread& t : attackers) t.join();
  EXPECT_EQ(late, 0);
}

// One client's idle connections take its own places, not others': past its
// share its longest waiting ones are closed, and when all places are taken
// the server's longest waiting one goes; new clients, and the same client's
// new connection, are answered.
TEST_F(ServerTest, IdleConnectionsShareThePlacesFairly) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < 2048) GTEST_SKIP() << "too few open files for the clients and the server";
  start(2, 1000, 400);
  std::vector<std::unique_ptr<Client>> idle;
  for (size_t i = 0; i < kMaxWaitingPerClient + 100; ++i) {
    idle.push_back(std::make_unique<Client>(port(), "127.0.0.2"));
    ASSERT_TRUE(idle.back()->connected());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(idle.front()->closed_by_server());
  EXPECT_FALSE(idle.back()->closed_by_server());
  expect_probe_answered("127.0.0.3");
  expect_probe_answered("127.0.0.2");
  // Other clients fill the rest: the places never run out for a new one.
  for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<Client>(port(), i % 2 ? "127.0.0.4" : "127.0.0.5"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  expect_probe_answered("127.0.0.3");
}

}  // namespace
}  // namespace kwest::web
