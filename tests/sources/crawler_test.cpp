/*
 * Crawls small made-up sites with a scripted spider and checks what the crawler decides for each
 * link: fetch, skip, redirect or drop. A test registers pages by URL, adjusts the settings of the
 * run, calls http_crawl, and then compares what was recorded: console lines, spider runs, clock
 * sleeps and the files and words in the store. Settings must be in place before http_crawl, and
 * visited pages last as long as the run, so most tests build a fresh ScriptedCrawl. A few tests
 * call same_site, already_seen and read_long_line directly, without a crawl.
 */
#include "sources/crawler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/run_end.h"
#include "scripted_spider.h"
#include "support.h"

namespace kwest {
namespace {

using test::entries_of;
using test::html_page;
using test::redirect_to;
using test::ScriptedCrawl;
using test::ScriptedPage;

TEST(Crawler, SameSiteAndEquivalentServers) {
  HttpSettings settings;
  settings.equivalent_servers = {{"http://www.a.test/ignored", "http://a.test"}};
  struct Row {
    const char* a;
    const char* b;
    bool same;
  } rows[] = {
      {"http://a.test/x", "HTTP://A.TEST/y", true},
      {"http://a.test/x", "https://a.test/x", false},
      {"http://a.test/x", "http://b.test/x", false},
      {"http://a.test/x", "http://a.test:80/x", false},
      {"http://www.a.test/x", "http://A.test/", true},  // one group holds both
      {"a.test/x", "a.test/x", false},                  // no method, no site
  };
  for (const Row& row : rows) EXPECT_EQ(same_site(settings, row.a, row.b), row.same) << row.a << " " << row.b;
}

// already_seen both asks and records: the first call for a URL answers false and files it, so the
// same call again answers true. Method and server are compared without case, the path with it, so
// /page.html is new after /Page.html.
TEST(Crawler, AlreadySeenComparesPathsWithCase) {
  ScriptedCrawl crawl;
  EXPECT_FALSE(already_seen(crawl.run.crawl_context(), "http://a.test/Page.html"));
  EXPECT_TRUE(already_seen(crawl.run.crawl_context(), "http://a.test/Page.html"));
  EXPECT_TRUE(already_seen(crawl.run.crawl_context(), "HTTP://A.Test/Page.html"));
  EXPECT_FALSE(already_seen(crawl.run.crawl_context(), "http://a.test/page.html"));
  EXPECT_FALSE(already_seen(crawl.run.crawl_context(), "http://b.test/Page.html"));
}

// The site: / links a, b, an off-site page and a case variant of a; a links
// c; c links d.
void scripted_site(ScriptedCrawl& crawl) {
  // The case variant has to come after a.html in this list. By then a.html is filed as seen, and
  // the variant is refused as already indexed instead of being fetched in its place.
  crawl.page("http://site.test/", html_page("http://site.test/a.html\nhttp://site.test/b.html\n"
                                            "http://other.test/x.html\nHTTP://SITE.TEST/a.html\n"));
  crawl.page("http://site.test/a.html", html_page("http://site.test/c.html\n"));
  crawl.page("http://site.test/b.html", html_page(""));
  crawl.page("http://site.test/c.html", html_page("http://site.test/d.html\n"));
  crawl.page("http://site.test/d.html", html_page(""));
}

// The start page has depth 0 and a link is taken while its depth is below maxdepth; 0 sets no
// limit. With maxdepth 2, a.html (1) is fetched and c.html (2) is too deep. The rows also fix the
// order of the checks: the off-site link is refused for its server even at maxdepth 1, and the
// case variant is there too deep rather than already indexed. In the last row b.html (1) comes
// before c.html (2), which shows the breadth-first order.
TEST(Crawler, BreadthFirstWithinMaxdepth) {
  struct Row {
    int maxdepth;
    const char* progress;
  } rows[] = {
      {1,
       "retrieving http://site.test/ (0)...\n"
       "Skipping http://site.test/a.html:  Too deep.\n"
       "Skipping http://site.test/b.html:  Too deep.\n"
       "Skipping http://other.test/x.html:  Wrong method or server.\n"
       "Skipping HTTP://SITE.TEST/a.html:  Too deep.\n"},
      {2,
       "retrieving http://site.test/ (0)...\n"
       "Skipping http://other.test/x.html:  Wrong method or server.\n"
       "Skipping HTTP://SITE.TEST/a.html:  Already indexed.\n"
       "retrieving http://site.test/a.html (1)...\n"
       "Skipping http://site.test/c.html:  Too deep.\n"
       "retrieving http://site.test/b.html (1)...\n"},
      {0,
       "retrieving http://site.test/ (0)...\n"
       "Skipping http://other.test/x.html:  Wrong method or server.\n"
       "Skipping HTTP://SITE.TEST/a.html:  Already indexed.\n"
       "retrieving http://site.test/a.html (1)...\n"
       "retrieving http://site.test/b.html (1)...\n"
       "retrieving http://site.test/c.html (2)...\n"
       "retrieving http://site.test/d.html (3)...\n"},
  };
  for (const Row& row : rows) {
    ScriptedCrawl crawl;
    scripted_site(crawl);
    crawl.run.http.maxdepth = row.maxdepth;
    http_crawl(crawl.run.crawl_context(), "http://site.test/");
    EXPECT_EQ(crawl.progress(), row.progress) << "maxdepth " << row.maxdepth;
    // The robots.txt of a site is fetched before its first page, and that fetch has no line in the
    // progress.
    EXPECT_EQ(crawl.spider.runs.front(), "http://site.test/robots.txt");
    EXPECT_EQ(crawl.out.text(), "") << "progress goes to the console only";
  }
}

// Retrieval lines start at verbosity 2. With maxdepth 2 this site also has links to refuse, yet no
// skip line is expected at any of these levels, not even at 4.
TEST(Crawler, VerbosityChoosesTheLines) {
  for (int verbosity : {0, 1, 2, 4}) {
    ScriptedCrawl crawl;
    scripted_site(crawl);
    crawl.run.settings.verbosity = verbosity;
    crawl.run.http.maxdepth = 2;
    http_crawl(crawl.run.crawl_context(), "http://site.test/");
    std::string expected = verbosity > 1 ? "retrieving http://site.test/ (0)...\n"
                                           "retrieving http://site.test/a.html (1)...\n"
                                           "retrieving http://site.test/b.html (1)...\n"
                                         : "";
    EXPECT_EQ(crawl.console.text(), expected) << "verbosity " << verbosity;
  }
}

// A redirect costs no level. The start page is 0, old.html is 1 and new.html stays 1, so its link
// would be 2 and is refused. Were the target counted one deeper, new.html itself would be refused
// at maxdepth 2.
TEST(Crawler, RedirectTargetKeepsTheDepth) {
  ScriptedCrawl crawl;
  crawl.run.http.maxdepth = 2;
  crawl.page("http://site.test/", html_page("http://site.test/old.html\n"));
  crawl.page("http://site.test/old.html", redirect_to("http://site.test/new.html"));
  crawl.page("http://site.test/new.html", html_page("http://site.test/deeper.html\n"));
  http_crawl(crawl.run.crawl_context(), "http://site.test/");
  EXPECT_EQ(crawl.progress(),
            "retrieving http://site.test/ (0)...\n"
            "retrieving http://site.test/old.html (1)...\n"
            "retrieving http://site.test/new.html (1)...\n"
            "Skipping http://site.test/deeper.html:  Too deep.\n");
}

TEST(Crawler, LaterStartUrlsShareVisitedPagesAndSites) {
  ScriptedCrawl crawl;
  scripted_site(crawl);
  crawl.run.http.maxdepth = 0;
  http_crawl(crawl.run.crawl_context(), "http://site.test/");
  // Taken between the two crawls, so that any further spider run, even one for robots.txt, changes
  // the count. The console is cleared for the same reason: only the lines of the second crawl are
  // compared.
  size_t runs = crawl.spider.runs.size();
  crawl.console.clear();
  http_crawl(crawl.run.crawl_context(), "http://site.test/c.html");
  EXPECT_EQ(crawl.console.text(), "Skipping http://site.test/c.html:  Already indexed.\n");
  EXPECT_EQ(crawl.spider.runs.size(), runs) << "neither the page nor robots.txt is fetched again";
}

// Servers of one group share the robots.txt rules as well as the delay. The rules come from
// a.test, yet they refuse /no/z.html on b.test, and no robots.txt is requested from b.test.
TEST(Crawler, EquivalentServersShareOneSite) {
  ScriptedCrawl crawl;
  crawl.run.http.delay = 10;
  crawl.run.http.equivalent_servers = {{"http://a.test", "http://b.test"}};
  crawl.page("http://a.test/", html_page("http://b.test/x.html\nhttp://c.test/y.html\n"));
  crawl.page("http://a.test/robots.txt", ScriptedPage{0, "200\ntext/plain\n", "User-agent: *\nDisallow: /no\n", ""});
  crawl.page("http://b.test/x.html", html_page("http://b.test/no/z.html\n"));
  http_crawl(crawl.run.crawl_context(), "http://a.test/");
  EXPECT_EQ(crawl.progress(),
            "retrieving http://a.test/ (0)...\n"
            "Skipping http://c.test/y.html:  Wrong method or server.\n"
            "retrieving http://b.test/x.html (1)...\n"
            "Skipping http://b.test/no/z.html:  URL disallowed by robots.txt.\n");
  EXPECT_EQ(crawl.spider.runs,
            (std::vector<std::string>{"http://a.test/robots.txt", "http://a.test/", "http://b.test/x.html"}));
  // Three spider runs make two waits, since the first run has no earlier one to wait for.
  EXPECT_EQ(crawl.clock.sleeps, (std::vector<int64_t>{10, 10})) << "one delay for both servers";
}

// The wait is the delay less the time since the last retrieval began. With a delay of 60 and a run
// that takes 25 seconds, 60 - 25 leaves 35; with a run of 90 nothing is left and the clock is not
// asked to sleep.
TEST(Crawler, PolitenessDelayCountsFromTheLastRetrieval) {
  struct Row {
    int delay;
    int64_t step;  // seconds that pass between two spider runs
    std::vector<int64_t> sleeps;
  } rows[] = {
      {60, 0, {60, 60}}, {60, 25, {35, 35}}, {60, 90, {}},
      {0, 0, {}},        {-5, 0, {}},  // a negative delay waits for nothing, never for ever
  };
  for (const Row& row : rows) {
    struct SteppingSpider : test::ScriptedSpider {
      test::ScriptedClock* clock;
      int64_t step;
      int run(const std::string& s, const std::string& p, const std::string& u) override {
        // Time moves inside the run, so the step counts as part of the retrieval. Measured from
        // the end of a run instead, the second row would wait 60 and not 35.
        clock->time += step;
        return ScriptedSpider::run(s, p, u);
      }
    };
    ScriptedCrawl crawl;
    SteppingSpider spider;
    spider.clock = &crawl.clock;
    spider.step = row.step;
    spider.pages["http://site.test/"] = html_page("http://site.test/a.html\n");
    spider.pages["http://site.test/a.html"] = html_page("");
    // The crawl now uses this spider instead of the fixture's own, which is why the pages go
    // straight into spider.pages and the runs are read from there.
    crawl.run.crawl.spider = &spider;
    crawl.run.http.delay = row.delay;
    http_crawl(crawl.run.crawl_context(), "http://site.test/");
    // robots.txt, the start page and a.html: three runs, hence at most two sleeps in a row of the
    // table.
    EXPECT_EQ(spider.runs.size(), 3u);
    EXPECT_EQ(crawl.clock.sleeps, row.sleeps) << "delay " << row.delay << " step " << row.step;
  }
}

// A start URL passes the same checks as a link. Without a method it belongs to no site, so it is
// refused before anything is fetched, robots.txt included.
TEST(Crawler, StartUrlRefused) {
  ScriptedCrawl crawl;
  http_crawl(crawl.run.crawl_context(), "site.test/index.html");
  EXPECT_EQ(crawl.console.text(), "Skipping site.test/index.html:  Wrong method or server.\n");
  EXPECT_TRUE(crawl.spider.runs.empty());
}

TEST(Crawler, SpiderRunsGetAPrivateDirectoryAndTheUrlAsOneArgument) {
  ScriptedCrawl crawl;
  crawl.run.http.spider_directory = "/opt/spider/";
  // Holds a space, a semicolon, a command substitution, backquotes and both kinds of quote. A
  // shell or a split at blanks would change it, so finding it unchanged in the runs shows that it
  // travelled as one argument.
  std::string url = "http://site.test/a b;$(touch x)`y`'\"";
  crawl.page(url, html_page(""));
  http_crawl(crawl.run.crawl_context(), url);
  // Run 0 is robots.txt and run 1 the page, so the checks below look at index 1.
  ASSERT_EQ(crawl.spider.runs.size(), 2u);
  EXPECT_EQ(crawl.spider.runs[1], url);
  EXPECT_EQ(crawl.spider.scripts[1], "/opt/spider/zadovozezov.id");
  // The spider gets a path prefix for its result files, not a directory. The prefix lies in a
  // directory made directly below the temporary one, and its file name ends in the process id.
  std::string prefix = crawl.spider.prefixes[1];
  std::filesystem::path directory = std::filesystem::path(prefix).parent_path();
  EXPECT_EQ(directory.parent_path().string(), crawl.tmp.path());
  EXPECT_EQ(std::filesystem::path(prefix).filename().string(), "dedovizezud@" + std::to_string(::getpid()));
  auto permissions = std::filesystem::status(directory).permissions();
  // Masking with perms::all leaves the nine read, write and execute bits; of these only the
  // owner's may be set.
  EXPECT_EQ(permissions & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  EXPECT_TRUE(entries_of(directory.string()).empty()) << "result files are removed after each item";
}

// The inner block ends the life of the run while tmp lives on, so the temporary directory can be
// looked at after the run has cleaned up.
TEST(Crawler, ResultDirectoryGoesWithTheRun) {
  test::TempDir tmp;
  {
    StringOutput out;
    test::TestTables run(out, out);
    test::ScriptedSpider spider;
    run.crawl.spider = &spider;
    run.http.tmpdir = tmp.path();
    run.http.delay = 0;
    // A spider that leaves files of its own behind.
    spider.pages["http://site.test/"] = html_page("");
    http_crawl(run.crawl_context(), "http://site.test/");
    // A file the crawl knows nothing of. Removing just the known result files would leave the
    // directory non-empty and so undeletable; the whole tree has to go.
    test::write_file(run.crawl.results->path() + "/stray", "x");
    EXPECT_EQ(entries_of(tmp.path()).size(), 2u);
  }
  EXPECT_TRUE(entries_of(tmp.path()).empty());
}

TEST(Crawler, UnusableTemporaryDirectoryIsAFatalError) {
  ScriptedCrawl crawl;
  // The parent directory does not exist, so the result directory cannot be made below it. Unlike a
  // failed page, which the crawl passes over, this ends the run with an exception that names the
  // path.
  crawl.run.http.tmpdir = crawl.tmp.file("missing/deeper");
  try {
    http_crawl(crawl.run.crawl_context(), "http://site.test/");
    // Reached only when http_crawl returns normally; FAIL then leaves the test.
    FAIL() << "no error";
  } catch (const RunEnd& end) {
    EXPECT_TRUE(end.fatal());
    EXPECT_NE(std::string(end.what()).find("missing/deeper"), std::string::npos) << end.what();
  }
}

// Spider runs that fail or leave damaged files drop the page and the crawl
// goes on with the next one.
TEST(Crawler, FailedAndDamagedSpiderRuns) {
  // A ScriptedPage gives the exit status, then the response, the contents and the links; nullopt
  // stands for a file the spider did not leave. Several rows offer a link to lost.html, which must
  // not be followed, because a dropped page loses its links too.
  struct Row {
    const char* name;
    ScriptedPage page;
  } rows[] = {
      {"exit status 1", ScriptedPage{1, "200\ntext/html\n", "", "http://site.test/lost.html\n"}},
      {"could not start", ScriptedPage{-1, std::nullopt, std::nullopt, std::nullopt}},
      {"exit 0, no response file", ScriptedPage{0, std::nullopt, "", "http://site.test/lost.html\n"}},
      {"no status", ScriptedPage{0, "OK\ntext/html\n", "", "http://site.test/lost.html\n"}},
      {"empty response", ScriptedPage{0, "", "", "http://site.test/lost.html\n"}},
      {"status 404", ScriptedPage{0, "404\n", "", "http://site.test/lost.html\n"}},
      {"redirect without target", ScriptedPage{0, "302\n", std::nullopt, std::nullopt}},
      {"binary response", ScriptedPage{0, std::string("\0\xff\n\n", 4), "", ""}},
  };
  for (const Row& row : rows) {
    ScriptedCrawl crawl;
    // good.html is queued behind bad.html, so its retrieval proves that the crawl went on after
    // the failure.
    crawl.page("http://site.test/", html_page("http://site.test/bad.html\nhttp://site.test/good.html\n"));
    crawl.page("http://site.test/bad.html", row.page);
    crawl.page("http://site.test/good.html", html_page(""));
    http_crawl(crawl.run.crawl_context(), "http://site.test/");
    std::string progress = crawl.progress();
    EXPECT_EQ(progress.find("lost.html"), std::string::npos) << row.name;
    EXPECT_NE(progress.find("retrieving http://site.test/good.html (1)"), std::string::npos) << row.name;
    // The result files must go after a failed run as well, or the next page could be read from
    // what the failed one left behind.
    EXPECT_TRUE(entries_of(crawl.run.crawl.results->path()).empty()) << row.name;
  }
}

// The last line of a file may lack its newline. Cutting one character off every line would turn
// b.html into b.htm and spoil the redirect target likewise. The blanks before 301 are passed over,
// and the target c.html is fetched after b.html, which was already waiting, at the depth of the
// page that redirected.
TEST(Crawler, ResponseLinesWithoutNewlinesKeepTheirLastCharacter) {
  ScriptedCrawl crawl;
  crawl.page("http://site.test/", html_page("http://site.test/a.html\nhttp://site.test/b.html"));
  crawl.page("http://site.test/a.html", ScriptedPage{0, "  301\nhttp://site.test/c.html", std::nullopt, std::nullopt});
  http_crawl(crawl.run.crawl_context(), "http://site.test/");
  EXPECT_EQ(crawl.progress(),
            "retrieving http://site.test/ (0)...\n"
            "retrieving http://site.test/a.html (1)...\n"
            "retrieving http://site.test/b.html (1)...\n"
            "retrieving http://site.test/c.html (1)...\n");
}

TEST(Crawler, LongAndEndlessLinkLines) {
  ScriptedCrawl crawl;
  // At 2 the skip lines are left out, which keeps the repeats of same.html off the console and
  // lets the whole text be compared.
  crawl.run.settings.verbosity = 2;
  std::string long_link = "http://site.test/" + std::string(10000 - 17, 'x');
  // Longer than kMaxLinkLine, so the link is dropped; the lines after it must still be read, down
  // to end.html.
  std::string huge_link = "http://site.test/" + std::string(kMaxLinkLine + 10, 'y');
  std::string many;  // a page with a hundred thousand copies of one link
  for (int i = 0; i < 100000; ++i) many += "http://site.test/same.html\n";
  crawl.page("http://site.test/", html_page(long_link + "\n" + huge_link + "\n" + many + "http://site.test/end.html"));
  http_crawl(crawl.run.crawl_context(), "http://site.test/");
  EXPECT_EQ(crawl.console.text(),
            "retrieving http://site.test/ (0)...\n"
            "retrieving " +
                long_link +
                " (1)...\n"
                "retrieving http://site.test/same.html (1)...\n"
                "retrieving http://site.test/end.html (1)...\n");
}

// A URL reaches the spider as a C string, so a NUL byte in the spider's
// output ends the URL there: a page is fetched and filed under one URL.
TEST(Crawler, NulBytesEndTheUrlsOfTheSpidersOutput) {
  ScriptedCrawl crawl;
  // The lengths are given because a plain literal would stop at the NUL: 23 characters of URL, the
  // NUL, four of "tail" and the newline make 29. The redirect target below has no newline, hence
  // 28.
  crawl.page("http://site.test/", html_page(std::string("http://site.test/a.html\0tail\n", 29)));
  crawl.page("http://site.test/a.html", redirect_to(std::string("http://site.test/b.html\0tail", 28)));
  crawl.page("http://site.test/b.html", html_page(""));
  http_crawl(crawl.run.crawl_context(), "http://site.test/");
  EXPECT_EQ(crawl.spider.runs, (std::vector<std::string>{"http://site.test/robots.txt", "http://site.test/",
                                                         "http://site.test/a.html", "http://site.test/b.html"}));
}

// A line keeps its newline, so an empty line reads as "\n" and differs from a last line without
// one. That last line still counts as kLine; kEnd comes with the call after it. Each call replaces
// the contents of line.
TEST(Crawler, ReadLongLine) {
  test::TempDir tmp;
  std::string text = std::string(5000, 'a') + "\n\nlast";
  test::write_file(tmp.file("f"), text);
  ByteReader reader;
  ASSERT_TRUE(reader.open(tmp.file("f")));
  std::string line;
  EXPECT_EQ(read_long_line(reader, line), LongLine::kLine);
  EXPECT_EQ(line, std::string(5000, 'a') + "\n");
  EXPECT_EQ(read_long_line(reader, line), LongLine::kLine);
  EXPECT_EQ(line, "\n");
  EXPECT_EQ(read_long_line(reader, line), LongLine::kLine);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(read_long_line(reader, line), LongLine::kEnd);
}

// Looks through all word nodes for an exact match, case included, so callers pass words in the
// lower case in which they are stored.
bool has_word(const test::TestTables& run, const std::string& word) {
  for (const WordNode& node : run.store.nodes()) {
    if (node.word == word) return true;
  }
  return false;
}

// The suffix is judged from the URL before any fetch, so the spider is never run for a.gif. The
// setting names the suffix without its dot.
TEST(Crawler, NoContentsSuffixesAreNeverRetrieved) {
  ScriptedCrawl crawl;
  crawl.run.settings.no_contents = {"gif"};
  crawl.page("http://site.test/", html_page("http://site.test/a.gif\nhttp://site.test/a.html\n"));
  http_crawl(crawl.run.crawl_context(), "http://site.test/");
  EXPECT_EQ(crawl.progress(),
            "retrieving http://site.test/ (0)...\n"
            "Skipping http://site.test/a.gif: Wrong suffix.\n"
            "retrieving http://site.test/a.html (1)...\n");
  EXPECT_EQ(std::count(crawl.spider.runs.begin(), crawl.spider.runs.end(), "http://site.test/a.gif"), 0);
}

// The title element is used when the content type is plain "text/html". Other documents take the
// last part of their URL, which is empty for /dir/. With a charset after the type, cs.html is
// titled by its name although it has a title element, yet its words are indexed.
TEST(Crawler, DocumentsAreFiledUnderTheirUrlsWithTitlesByContentType) {
  ScriptedCrawl crawl;
  crawl.page("http://site.test/", html_page("http://site.test/plain.txt\nhttp://site.test/pic.gif\n"
                                            "http://site.test/cs.html\nhttp://site.test/dir/\n",
                                            "<html><head><title>Front page</title></head><body>lion</body></html>"));
  crawl.page("http://site.test/plain.txt", ScriptedPage{0, "200\ntext/plain\n", "giraffe", std::nullopt});
  // No suffix is excluded in this test, so the image is fetched and filed by name; its content
  // type then keeps its contents out of the index.
  crawl.page("http://site.test/pic.gif", ScriptedPage{0, "200\nimage/gif\n", "zebra", std::nullopt});
  crawl.page("http://site.test/cs.html",
             ScriptedPage{0, "200\ntext/html; charset=utf-8\n", "<title>Ignored</title>okapi", std::nullopt});
  crawl.page("http://site.test/dir/", ScriptedPage{0, "200\ntext/plain\n", "hippo", std::nullopt});
  http_crawl(crawl.run.crawl_context(), "http://site.test/");
  std::vector<std::pair<std::string, std::string>> files;
  for (const FileEntry& file : crawl.run.store.files()) files.emplace_back(file.path, file.title);
  // Files are expected in the order of retrieval, and robots.txt, though fetched first, is not
  // among them.
  EXPECT_EQ(files, (std::vector<std::pair<std::string, std::string>>{
                       {"http://site.test/", "Front page"},
                       {"http://site.test/plain.txt", "plain.txt"},
                       {"http://site.test/pic.gif", "pic.gif"},
                       {"http://site.test/cs.html", "cs.html"},
                       {"http://site.test/dir/", ""},
                   }));
  for (const char* word : {"lion", "giraffe", "okapi", "hippo"}) EXPECT_TRUE(has_word(crawl.run, word)) << word;
  EXPECT_FALSE(has_word(crawl.run, "zebra")) << "an image's contents are not read";
  EXPECT_NE(crawl.console.text().find(" (1 words)\n"), std::string::npos) << crawl.console.text();
}

}  // namespace
}  // namespace kwest
