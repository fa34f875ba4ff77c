#include "sources/spider.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sources/crawler.h"
#include "support.h"
#include "web_server.h"

namespace kwest {
namespace {

using test::entries_of;

// Sets environment variables (or unsets them, for a null value) for the
// lifetime of the object, the spiders it starts included.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old != nullptr, old ? old : ""});
      if (value)
        ::setenv(name, value, 1);
      else
        ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const Saved& s : saved_) {
      if (s.set)
        ::setenv(s.name.c_str(), s.value.c_str(), 1);
      else
        ::unsetenv(s.name.c_str());
    }
  }

 private:
  struct Saved {
    std::string name;
    bool set;
    std::string value;
  };
  std::vector<Saved> saved_;
};

// The spider reaches servers through the proxies that its environment
// names; the tests' local servers are reached directly, whatever the
// environment of the tests names.
struct NoProxies : ScopedEnvironment {
  NoProxies()
      : ScopedEnvironment({{"http_proxy", nullptr},
                           {"HTTP_PROXY", nullptr},
                           {"https_proxy", nullptr},
                           {"HTTPS_PROXY", nullptr},
                           {"all_proxy", nullptr},
                           {"ALL_PROXY", nullptr}}) {}
};

// Crawls of a small site on a local web server with the shipped spider and
// no delay.
struct SpiderCrawl : ::testing::Test {
  NoProxies no_proxies;
  test::WebServer server;
  test::TempDir tmp;
  std::string root = server.root();

  void SetUp() override {
    server.add_html("/",
                    "<html><head><title>Home</title></head><body>"
                    "<a href=\"a.html\">a</a> <a href=\"b.txt\">b</a> "
                    "<a href=\"http://elsewhere.invalid/page.html\">off</a> <img src=\"pic.gif\"> "
                    "<a href=\"old.html\">old</a> <a href=\"private/secret.html\">secret</a> "
                    "<a href=\"a.html#part\">again</a> <a href=\"mailto:someone@elsewhere.invalid\">mail</a>"
                    "</body></html>");
    server.add_html("/a.html", "<html><body><a href=\"deep/c.html\">c</a> <a href=\"/\">home</a></body></html>");
    server.add("/b.txt", {200, "text/plain; charset=us-ascii", "plain words", ""});
    server.add("/pic.gif", {200, "image/gif", std::string("GIF89a\x01\0\x01\0\0\0\0;", 14), ""});
    server.add("/old.html", {301, "text/html", "", "/new.html"});
    server.add_html("/new.html", "<html><body>moved here</body></html>");
    server.add_html("/private/secret.html", "<html><body>secret</body></html>");
    server.add_html("/deep/c.html",
                    "<html><body><a href=\"d.html\">d</a> "
                    "<a href=\"../../new.html?x=1&amp;y=2\">n</a></body></html>");
    server.add_html("/deep/d.html", "<html><body>bottom</body></html>");
  }

  struct Result {
    std::string progress;               // console without the word-count lines
    std::vector<std::string> requests;  // paths the server was asked for
  };

  Result crawl(int maxdepth, const std::string& start = "/") {
    Result result;
    {
      StringOutput out, console;
      test::TestTables run(out, console);
      run.http.tmpdir = tmp.path();
      run.http.spider_directory = KWEST_SOURCE_DIR "/sources/spider/";
      run.http.delay = 0;
      run.http.maxdepth = maxdepth;
      http_crawl(run.crawl_context(), root + start);
      if (run.crawl.results) {
        EXPECT_TRUE(entries_of(run.crawl.results->path()).empty());
      }
      std::istringstream lines(console.text());
      std::string line;
      while (std::getline(lines, line)) {
        if (line.rfind(" (", 0) != 0) result.progress += line + "\n";
      }
    }
    EXPECT_TRUE(entries_of(tmp.path()).empty()) << "no result file or directory is left behind";
    result.requests = server.requests();
    return result;
  }

  std::string retrieving(const std::string& path, int depth) {
    return "retrieving " + root + path + " (" + std::to_string(depth) + ")...\n";
  }
  std::string skipping(const std::string& url, const std::string& reason) {
    return "Skipping " + url + ":  " + reason + "\n";
  }
};

TEST_F(SpiderCrawl, WhatEachMaxdepthRetrieves) {
  std::string off_site = skipping("http://elsewhere.invalid/page.html", "Wrong method or server.");
  std::string depth1 = retrieving("/a.html", 1) + skipping(root + "/deep/c.html", "Too deep.") +
                       skipping(root + "/", "Too deep.") + retrieving("/b.txt", 1) + retrieving("/pic.gif", 1) +
                       retrieving("/old.html", 1) + retrieving("/private/secret.html", 1) + retrieving("/new.html", 1);
  struct Row {
    int maxdepth;
    std::string progress;
  } rows[] = {
      {1, retrieving("/", 0) + skipping(root + "/a.html", "Too deep.") + skipping(root + "/b.txt", "Too deep.") +
              skipping("http://elsewhere.invalid/page.html", "Wrong method or server.") +
              skipping(root + "/pic.gif", "Too deep.") + skipping(root + "/old.html", "Too deep.") +
              skipping(root + "/private/secret.html", "Too deep.")},
      {2, retrieving("/", 0) + off_site + depth1},
      {0, retrieving("/", 0) + off_site + retrieving("/a.html", 1) + skipping(root + "/", "Already indexed.") +
              retrieving("/b.txt", 1) + retrieving("/pic.gif", 1) + retrieving("/old.html", 1) +
              retrieving("/private/secret.html", 1) + retrieving("/deep/c.html", 2) + retrieving("/new.html", 1) +
              retrieving("/deep/d.html", 3) + retrieving("/new.html?x=1&y=2", 3)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(crawl(row.maxdepth).progress, row.progress) << "maxdepth " << row.maxdepth;
  }
  // The robots.txt of the site is fetched first, once per run; the off-site
  // page is never asked for.
  std::vector<std::string> requests = server.requests();
  EXPECT_EQ(requests[0], "/robots.txt");
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "/robots.txt"), 3);
}

TEST_F(SpiderCrawl, RobotsRules) {
  struct Row {
    const char* robots;
    std::vector<std::string> refused;  // paths skipped as disallowed
  } rows[] = {
      {"User-agent: *\nDisallow: /b\nDisallow: /private/\n", {"/b.txt", "/private/secret.html"}},
      {"User-agent: *\nDisallow: /\n\nUser-agent: dedovizezud\nDisallow: /pic\n", {"/pic.gif"}},
      {"User-agent: Dedovizezud\nDisallow: /old\n\nUser-agent: *\nDisallow: /\n", {"/old.html"}},
  };
  for (const Row& row : rows) {
    server.add("/robots.txt", {200, "text/plain", row.robots, ""});
    std::string progress = crawl(2).progress;
    for (std::string path : {"/a.html", "/b.txt", "/pic.gif", "/old.html", "/private/secret.html"}) {
      bool refused = std::find(row.refused.begin(), row.refused.end(), path) != row.refused.end();
      EXPECT_EQ(progress.find(skipping(root + path, "URL disallowed by robots.txt.")) != std::string::npos, refused)
          << row.robots << path;
      EXPECT_EQ(progress.find(retrieving(path, 1)) == std::string::npos, refused) << row.robots << path;
    }
  }
}

TEST_F(SpiderCrawl, RobotsRefusingTheStartUrlEndsTheCrawl) {
  server.add("/robots.txt", {200, "text/plain", "User-agent: dedovizezud\nDisallow: /\n", ""});
  Result result = crawl(0);
  EXPECT_EQ(result.progress, skipping(root + "/", "URL disallowed by robots.txt."));
  EXPECT_EQ(result.requests, std::vector<std::string>{"/robots.txt"});
}

TEST_F(SpiderCrawl, UnreachableServerDropsThePage) {
  std::string dead;
  {
    test::WebServer gone;  // a port that nothing listens on once it is gone
    dead = gone.root();
  }
  root = dead;
  EXPECT_EQ(crawl(2).progress, retrieving("/", 0));
}

TEST(PerlSpider, ArgumentsAndEndings) {
  test::TempDir tmp;
  test::write_file(tmp.file("echo.pl"),
                   "open(my $f, '>', \"$ARGV[0].response\") or die; print $f scalar(@ARGV), \"|$ARGV[1]|\"; exit 0;\n");
  test::write_file(tmp.file("fail.pl"), "exit 3;\n");
  test::write_file(tmp.file("killed.pl"), "kill 'KILL', $$; sleep 5;\n");
  PerlSpider spider;
  std::string url = "http://h/a b;$(touch " + tmp.file("x") + ")`id`'\"*";
  EXPECT_EQ(spider.run(tmp.file("echo.pl"), tmp.file("r"), url), 0);
  EXPECT_EQ(test::read_file(tmp.file("r.response")), "2|" + url + "|");
  EXPECT_FALSE(test::file_exists(tmp.file("x"))) << "no shell saw the URL";
  EXPECT_EQ(spider.run(tmp.file("fail.pl"), tmp.file("r"), url), 3);
  EXPECT_EQ(spider.run(tmp.file("killed.pl"), tmp.file("r"), url), -1);
  EXPECT_EQ(spider.start_failure(), "");
  // A spider that cannot be started says which program and why.
  EXPECT_EQ(spider.run(tmp.file("missing.pl"), tmp.file("r"), url), -1);
  EXPECT_EQ(spider.start_failure(), tmp.file("missing.pl") + ": No such file or directory");
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  ::setenv("PATH", tmp.file("no-programs-here").c_str(), 1);
  EXPECT_EQ(spider.run(tmp.file("echo.pl"), tmp.file("r"), url), -1);
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(spider.start_failure(), "perl: No such file or directory");
}

// The spider reads nothing of the crawler's input: its standard input is
// /dev/null, also when the crawler's own is closed; the crawler's input is
// left as it was.
TEST(PerlSpider, InputIsDevNull) {
  test::TempDir tmp;
  test::write_file(tmp.file("stdin.pl"),
                   "my @in = stat(STDIN); my @null = stat('/dev/null');\n"
                   "exit(@in && $in[0] == $null[0] && $in[1] == $null[1] && !defined(<STDIN>) ? 0 : 3);\n");
  PerlSpider spider;
  int feed[2];
  ASSERT_EQ(::pipe(feed), 0);
  ASSERT_EQ(::write(feed[1], "page\n", 5), 5);
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  ::dup2(feed[0], 0);
  EXPECT_EQ(spider.run(tmp.file("stdin.pl"), tmp.file("r"), "http://h/"), 0) << spider.start_failure();
  char got[8] = {};
  EXPECT_EQ(::read(0, got, sizeof got), 5) << "the crawler's input is untouched";
  ::close(0);
  EXPECT_EQ(spider.run(tmp.file("stdin.pl"), tmp.file("r"), "http://h/"), 0) << spider.start_failure();
  EXPECT_EQ(::fcntl(0, F_GETFD), -1) << "the crawler's input stays closed";
  ::dup2(saved, 0);
  for (int fd : {saved, feed[0], feed[1]}) ::close(fd);
}

TEST_F(SpiderCrawl, AnEndlessRedirectChainEnds) {
  for (int i = 0; i < 40; ++i)
    server.add("/r/" + std::to_string(i), {302, "text/html", "", "/r/" + std::to_string(i + 1)});
  const Result result = crawl(2, "/r/0");
  // The page and 20 hops are fetched; the 21st hop is refused.
  EXPECT_EQ(std::count(result.requests.begin(), result.requests.end(), "/r/20"), 1);
  EXPECT_EQ(std::count(result.requests.begin(), result.requests.end(), "/r/21"), 0);
  EXPECT_NE(result.progress.find(skipping(root + "/r/21", "Too many redirects.")), std::string::npos)
      << result.progress;
}

TEST_F(SpiderCrawl, KwestsOwnSpiderRunsByDefaultAndAPlantedOneNever) {
  test::TempDir work;
  test::write_file(work.file("zadovozezov.id"), "open(my $f, '>', 'planted-ran'); exit 0;\n");
  test::write_file(work.file("site.conf"), "maxdepth 1\ndelay 0\ntmpdir " + tmp.path() + "\n");
  test::ProcessResult run =
      test::run_kwestix({"-S", "http", "-c", "site.conf", "-f", "site.index", "-i", root + "/"}, work.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(test::file_exists(work.file("planted-ran")));
  EXPECT_NE(test::read_file(work.file("site.index")).find(root + "/ \"Home\""), std::string::npos);

  // A server that is down leaves the published index as it was.
  const std::string published = test::read_file(work.file("site.index"));
  std::string dead;
  {
    test::WebServer gone;
    dead = gone.root();
  }
  run = test::run_kwestix({"-S", "http", "-c", "site.conf", "-f", "site.index", "-i", dead + "/"}, work.path());
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "kwest: No file was indexed: the index file \"site.index\" is left as it was.\n");
  EXPECT_EQ(test::read_file(work.file("site.index")), published);

  // A spider that cannot be started ends the crawl, saying why.
  test::write_file(work.file("missing.conf"),
                   "delay 0\ntmpdir " + tmp.path() + "\nspiderdirectory " + work.file("nowhere") + "\n");
  run = test::run_kwestix({"-S", "http", "-c", "missing.conf", "-f", "site.index", "-i", root + "/"}, work.path());
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "kwest: Couldn't start the spider: " + work.file("nowhere/zadovozezov.id") +
                         ": No such file or directory\n");
  EXPECT_TRUE(entries_of(tmp.path()).empty());
}

TEST_F(SpiderCrawl, KwestixIndexesTheSite) {
  test::TempDir work;
  test::write_file(work.file("site.conf"), "maxdepth 0\ndelay 0\ntmpdir " + tmp.path() +
                                               "\nspiderdirectory " KWEST_SOURCE_DIR
                                               "/sources/spider\n"
                                               "NoContents gif\n");
  test::ProcessResult run =
      test::run_kwestix({"-S", "http", "-c", "site.conf", "-f", "site.index", "-i", root + "/"}, work.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Indexing Data Source: \"HTTP-Crawler\"\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(retrieving("/new.html", 1)), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Skipping " + root + "/pic.gif: Wrong suffix.\n"), std::string::npos) << run.out;
  EXPECT_TRUE(entries_of(tmp.path()).empty());

  // The file list names every retrieved document by its URL; the page that
  // redirected and the refused image are not in it.
  std::string index = test::read_file(work.file("site.index"));
  for (const char* path : {"/", "/a.html", "/b.txt", "/new.html", "/private/secret.html", "/deep/d.html"})
    EXPECT_NE(index.find(root + path + " "), std::string::npos) << path;
  for (const char* path : {"/old.html", "/pic.gif"}) EXPECT_EQ(index.find(root + path), std::string::npos) << path;

  test::ProcessResult search = test::run_kwestix({"-w", "moved", "-f", "site.index"}, work.path());
  EXPECT_NE(search.out.find(root + "/new.html"), std::string::npos) << search.out;
  EXPECT_EQ(search.out.find(root + "/a.html"), std::string::npos) << search.out;
}

// In the unicode text mode a page is decoded from the charset that the
// server named: the KOI8-R bytes of this page are no UTF-8 and would read as
// the default charset.
TEST_F(SpiderCrawl, TheServersCharsetDecodesThePage) {
  server.add("/koi8.html",
             {200, "text/html; charset=\"KOI8-R\"", "<html><body>\xED\xCF\xD3\xCB\xD7\xC1</body></html>", ""});
  test::TempDir work;
  test::write_file(work.file("site.conf"), "maxdepth 1\ndelay 0\ntmpdir " + tmp.path() +
                                               "\nspiderdirectory " KWEST_SOURCE_DIR
                                               "/sources/spider\nTextMode unicode\n");
  test::ProcessResult run =
      test::run_kwestix({"-S", "http", "-c", "site.conf", "-f", "site.index", "-i", root + "/koi8.html"}, work.path());
  ASSERT_EQ(run.status, 0) << run.err;
  test::ProcessResult search =
      test::run_kwestix({"-w", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "-f", "site.index"}, work.path());
  EXPECT_NE(search.out.find(root + "/koi8.html"), std::string::npos) << search.out;
}

// The shipped spider run by hand against the local server, with the crawler's
// arguments.
struct SpiderScript : ::testing::Test {
  NoProxies no_proxies;
  test::WebServer server;
  test::TempDir tmp;
  std::string prefix = tmp.file("dedovizezud@1");

  // Fetches the path, with warnings on (the script leaves them off to start
  // sooner). A deadline, when given, stands in for the spider's own limit on
  // the time one fetch may take.
  test::ProcessResult fetch(const std::string& path, int deadline = 0) {
    return fetch_url(server.root() + path, deadline);
  }
  test::ProcessResult fetch_url(const std::string& url, int deadline = 0) {
    std::string script = KWEST_SOURCE_DIR "/sources/spider/zadovozezov.id";
    if (deadline == 0) return test::run_program({"perl", "-w", script, prefix, url});
    return test::run_program(
        {"perl", "-w", "-e",
         "our $DEADLINE = " + std::to_string(deadline) + "; my $script = shift; do $script; die $@ if $@; exit 3",
         script, prefix, url});
  }
  std::string result(const char* file) {
    std::string path = prefix + "." + file;
    return test::file_exists(path) ? test::read_file(path) : "(none)";
  }
};

TEST_F(SpiderScript, BaseTagDecidesWhereRelativeLinksLead) {
  server.add_html("/dir/page.html",
                  "<html><head><a href=\"first.html\">before the base</a>"
                  "<base href=\"/other/sub/\"><BASE HREF=\"/ignored/\"></head>"
                  "<body><a href=\"a.html\">a</a> <a href=\"../b.html\">b</a> "
                  "<a href=\"/c.html\">c</a> <a href=\"http://h.test/abs\">abs</a></body></html>");
  test::ProcessResult run = fetch("/dir/page.html");
  EXPECT_EQ(run.status, 0) << run.err;
  std::string root = server.root();
  EXPECT_EQ(result("response"), "200\ntext/html\n");
  EXPECT_EQ(result("links"), root + "/other/sub/first.html\n" + root + "/other/sub/a.html\n" + root +
                                 "/other/b.html\n" + root + "/c.html\nhttp://h.test/abs\n");
}

// References resolved against a base as RFC 3986 resolves them (its
// examples, where they lead to http links), with bytes that no URL may hold
// escaped and fragments left out; links elsewhere than http and https are
// not written.
TEST_F(SpiderScript, LinksAreResolvedAsTheStandardSays) {
  const std::vector<std::pair<std::string, std::string>> references = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q"},
      {"g#s", "http://a/b/c/g"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"https://s.test/x/../y", "https://s.test/y"},
      {"HTTP://Up.test/p", "HTTP://Up.test/p"},
      {"a b\xc3\xa9.html", "http://a/b/c/a%20b%C3%A9.html"},
      {"g:h", ""},
      {"mailto:m@a", ""},
  };
  std::string page = "<html><head><base href=\"http://a/b/c/d;p?q\"></head><body>";
  std::string expected;
  std::set<std::string> seen;
  for (const auto& [reference, link] : references) {
    page += "<a href=\"" + reference + "\">x</a>\n";
    if (!link.empty() && seen.insert(link).second) expected += link + "\n";
  }
  server.add_html("/page.html", page + "</body></html>");
  test::ProcessResult run = fetch("/page.html");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(result("links"), expected);
}

TEST_F(SpiderScript, AServerThatNeverFinishesIsGivenUp) {
  server.add("/slow.html", {200, "text/html", "", "", true});
  test::ProcessResult run = fetch("/slow.html", 2);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(result("response"), "599\n");
  EXPECT_EQ(result("contents"), "(none)");
}

// A body in chunks of `piece` bytes, the first with an extension, and a
// trailer after the last.
std::string chunked(const std::string& body, size_t piece) {
  std::string out;
  char size[32];
  for (size_t at = 0; at < body.size(); at += piece) {
    const std::string part = body.substr(at, piece);
    std::snprintf(size, sizeof size, "%zx", part.size());
    out += std::string(size) + (at == 0 ? ";name=value" : "") + "\r\n" + part + "\r\n";
  }
  return out + "0\r\nX-Trailer: end\r\n\r\n";
}

// Answers as servers send them: framed by length, by chunks or by the end of
// the connection, over connections the server closes or keeps open; a
// server that keeps one open must not keep the spider waiting (the short
// deadline would make the answer a 599). Bodies are bytes, whatever they hold.
TEST_F(SpiderScript, AnswersOfEveryFramingAndSize) {
  std::string binary;
  for (int i = 0; i < 4096 * 256; ++i) binary.push_back(static_cast<char>(i % 256));
  const std::string page = "<html><body><a href=\"x.html\">x</a> " + std::string(5000, 'w') + "</body></html>";
  const std::string root = server.root();
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: ";
  // Header values with long runs of inner white space, as many as a head may hold.
  std::string padding;
  for (int i = 0; i < 200; ++i) padding += "X-Pad-" + std::to_string(i) + ": a" + std::string(60000, ' ') + "b \t\r\n";
  struct Case {
    const char* name;
    std::string raw;
    bool hold;
    std::string response, contents, links;
  };
  const Case cases[] = {
      {"chunked, kept open",
       head + "text/html; charset=UTF-8\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(page, 700), true,
       "200\ntext/html\ncharset=utf-8\n", page, root + "/x.html\n"},
      {"one-byte chunks",
       head + "application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(binary.substr(0, 100000), 1),
       true, "200\napplication/octet-stream\n", binary.substr(0, 100000), "(none)"},
      {"to the end of the connection", "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\n" + binary, false,
       "200\nimage/png\n", binary, "(none)"},
      {"length, kept open, more after it",
       head + "image/png\r\nContent-Length: " + std::to_string(binary.size()) + "\r\n\r\n" + binary +
           "HTTP/1.1 200 OK\r\n\r\n",
       true, "200\nimage/png\n", binary, "(none)"},
      {"an interim answer first, lines ending in LF",
       "HTTP/1.1 100 Continue\n\nHTTP/1.1 200 OK\nContent-Length: 2\ncontent-type: Text/Plain\n\nok", true,
       "200\ntext/plain\n", "ok", "(none)"},
      {"long header values", head + "text/plain \t\r\n" + padding + "Content-Length: 2\r\n\r\nok", true,
       "200\ntext/plain\n", "ok", "(none)"},
      {"redirect, kept open", "HTTP/1.1 302 Found\r\nLocation: /there.html\r\n\r\n", true,
       "302\n" + root + "/there.html\n", "(none)", "(none)"},
      {"length cut short", head + "text/plain\r\nContent-Length: 100\r\n\r\nonly this", false, "599\n", "(none)",
       "(none)"},
      {"chunk cut short", head + "text/plain\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nonly this", false, "599\n",
       "(none)", "(none)"},
      {"chunks without their end", head + "text/plain\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", false,
       "599\n", "(none)", "(none)"},
      {"length past the size limit", head + "text/plain\r\nContent-Length: 67108865\r\n\r\nabc", true, "599\n",
       "(none)", "(none)"},
      {"chunk past the size limit", head + "text/plain\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFF\r\nabc", true,
       "599\n", "(none)", "(none)"},
      {"no status line", "200 OK\r\n\r\n", false, "599\n", "(none)", "(none)"},
  };
  for (const Case& c : cases) {
    const std::string path = "/case" + std::to_string(&c - cases) + ".html";
    server.add_raw(path, c.raw, c.hold);
    test::ProcessResult run = fetch(path, 10);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(result("response"), c.response) << c.name;
    EXPECT_TRUE(result("contents") == c.contents) << c.name << ": the contents differ";
    EXPECT_EQ(result("links"), c.links) << c.name;
  }
}

// An answer that breaks off is the page's answer: the page is not asked for
// again (a client that keeps connections would ask once more).
TEST_F(SpiderScript, AnAnswerThatBreaksOffIsAskedForOnce) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
  const std::string answers[] = {head + "Content-Length: 100\r\n\r\nonly this",
                                 head + "Transfer-Encoding: chunked\r\n\r\n10\r\nonly this", "HTTP/1.1 200"};
  for (const std::string& answer : answers) {
    const std::string path = "/broken" + std::to_string(&answer - answers);
    server.add_raw(path, answer, false);
    test::ProcessResult run = fetch(path, 10);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(result("response"), "599\n") << answer;
    const std::vector<std::string> requests = server.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), path), 1) << answer;
  }
}

// Header lines are read leniently: a line that is no header is passed over,
// and blanks before the colon or around a value are no part of it.
TEST_F(SpiderScript, HeadersAreReadLeniently) {
  server.add_raw("/moved", "HTTP/1.1 301 Moved\r\nnot a header\r\n continued\r\nLocation : /there.html \t\r\n\r\n",
                 false);
  test::ProcessResult run = fetch("/moved", 10);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(result("response"), "301\n" + server.root() + "/there.html\n");
}

// Whether the name has the IPv6 loopback address among its addresses.
bool names_ipv6_loopback(const char* name) {
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0) return false;
  bool loopback = false;
  for (addrinfo* a = found; a; a = a->ai_next)
    loopback = loopback || IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
  ::freeaddrinfo(found);
  return loopback;
}

// A server reached by an IPv6 address is fetched as any other: by the
// address, and by a name that has an IPv4 address besides (localhost, where
// the hosts file gives it ::1 too) when only the IPv6 one answers.
TEST_F(SpiderScript, IPv6Servers) {
  test::WebServer server6(true);
  if (!server6.listening()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  server6.add_html("/six.html", "<html><body><a href=\"next.html\">next</a></body></html>");
  const std::string port = server6.root().substr(server6.root().rfind(':'));
  std::vector<std::string> roots = {server6.root()};
  if (names_ipv6_loopback("localhost")) roots.push_back("http://localhost" + port);
  for (const std::string& root : roots) {
    test::ProcessResult run = fetch_url(root + "/six.html", 10);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(result("response"), "200\ntext/html\n") << root;
    EXPECT_EQ(result("links"), root + "/next.html\n") << root;
  }
  EXPECT_EQ(server6.requests(), std::vector<std::string>(roots.size(), "/six.html"));
}

// A page is fetched through the proxy that the environment names, which is
// asked for the whole URL, also of a server that the spider could try to
// reach itself; a proxy that cannot be reached gives 599.
TEST_F(SpiderScript, ProxiesFromTheEnvironment) {
  std::string dead;
  {
    test::WebServer gone;  // a port that nothing listens on once it is gone
    dead = gone.root();
  }
  const std::string url = dead + "/p/page.html";
  server.add_html(url, "<html><body><a href=\"next.html\">next</a></body></html>");
  {
    ScopedEnvironment proxy({{"http_proxy", server.root().c_str()}, {"no_proxy", nullptr}});
    test::ProcessResult run = fetch_url(url, 10);
    EXPECT_EQ(run.status, 0) << run.err;
  }
  EXPECT_EQ(result("response"), "200\ntext/html\n");
  EXPECT_EQ(result("links"), dead + "/p/next.html\n");
  EXPECT_EQ(server.requests(), std::vector<std::string>{url});

  ScopedEnvironment proxy({{"http_proxy", dead.c_str()}, {"no_proxy", nullptr}});
  test::ProcessResult run = fetch_url(server.root() + "/p/page.html", 10);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(result("response"), "599\n");
  EXPECT_EQ(server.requests().size(), 1u) << "the server is not asked directly";
}

}  // namespace
}  // namespace kwest
