/*
 * Checks how robots.txt rules are read and applied to URLs. The parsing tests write a text to a
 * temporary file and run parse_robots on it; refused then places the resulting entry among the
 * crawl's servers, where robots_disallowed finds it by its site. The RobotsFetch tests start with
 * no entry instead, so the scripted spider has to supply robots.txt, and its record of runs shows
 * when a fetch took place.
 */
#include "sources/robots.h"

#include <gtest/gtest.h>

#include "scripted_spider.h"
#include "sources/crawler.h"
#include "support.h"

namespace kwest {
namespace {

// The rules a robots.txt text leaves in a site's entry.
ServerEntry parsed(const std::string& text) {
  test::TempDir tmp;
  test::write_file(tmp.file("robots.txt"), text);
  ByteReader stream;
  // EXPECT is used because gtest's ASSERT macros need a function that returns void.
  EXPECT_TRUE(stream.open(tmp.file("robots.txt")));
  ServerEntry entry;
  // The base has to name the same site as the URLs built in refused; otherwise the rules would not
  // be found for them.
  entry.base = "http://site.test/";
  parse_robots(stream, entry);
  return entry;
}

// Whether the path is refused on a site with the given robots.txt.
bool refused(const std::string& robots, const std::string& path) {
  StringOutput out;
  test::TestTables run(out, out);
  run.crawl.servers.push_front(parsed(robots));
  return robots_disallowed(run.crawl_context(), "http://site.test" + path);
}

TEST(Robots, RulesForThisCrawlerAndForAll) {
  // A rule is a case-sensitive prefix of the path, so /private also refuses /privateer.html but
  // not /Private/a.html. A record naming this crawler replaces the "*" rules instead of adding to
  // them, and the name must match whole apart from case: "dedovizezud/1.0" is another crawler. A
  // "#" after a value does not start a comment, so "/x # old" is the rule as it stands. An empty
  // Disallow refuses nothing.
  struct Row {
    const char* robots;
    const char* path;
    bool refused;
  } rows[] = {
      {"User-agent: *\nDisallow: /private\n", "/private/a.html", true},
      {"User-agent: *\nDisallow: /private\n", "/privateer.html", true},
      {"User-agent: *\nDisallow: /private\n", "/Private/a.html", false},
      {"User-agent: *\nDisallow:\n", "/", false},
      {"User-agent: *\nDisallow:   \n", "/a", false},
      {"User-agent: dedovizezud\nDisallow: /\n", "/", true},
      {"User-agent: *\nDisallow: /a\nUser-agent: dedovizezud\nDisallow: /b\n", "/a/x", false},
      {"User-agent: *\nDisallow: /a\nUser-agent: dedovizezud\nDisallow: /b\n", "/b/x", true},
      {"User-agent: dedovizezud/1.0\nDisallow: /\n", "/a", false},
      {"USER-AGENT: DEDOVIZEZUD\nDISALLOW: /x\n", "/x", true},
      {"User-agent: *\nDisallow: /x # old\n", "/x/a.html", false},
      {"User-agent: *\nDisallow: /x # old\n", "/x # old/a", true},
      {"User-agent: *\r\nDisallow: /crlf\r\n", "/crlf", true},
      // Every "*" record counts; other crawlers' records do not.
      {"User-agent: *\nDisallow: /a\n\nUser-agent: other\nDisallow: /b\n\nUser-agent: *\nDisallow: /c\n", "/c", true},
      {"User-agent: *\nDisallow: /a\n\nUser-agent: other\nDisallow: /b\n\nUser-agent: *\nDisallow: /c\n", "/b", false},
      // Consecutive agent lines, even across blank and comment lines, form one record.
      {"User-agent: other\n\n# note\nUser-agent: dedovizezud\nDisallow: /both\n", "/both", true},
      // Reading ends after this crawler's record: later "*" rules do not count.
      {"User-agent: dedovizezud\nDisallow: /b\nUser-agent: *\nDisallow: /a\n", "/a", false},
      // Rules before any agent line, indented fields and Allow lines are ignored.
      {"Disallow: /early\nUser-agent: *\n  Disallow: /indented\nAllow: /\n", "/early", false},
      {"Disallow: /early\nUser-agent: *\n  Disallow: /indented\nAllow: /\n", "/indented", false},
      {"# nothing\n", "/", false},
      {"", "/", false},
  };
  for (const Row& row : rows) EXPECT_EQ(refused(row.robots, row.path), row.refused) << row.robots << "| " << row.path;
}

TEST(Robots, AgentInForce) {
  // The agent is kept as the file spells it, although it is matched without regard to case. The
  // next check shows that the rule already collected for "*" is thrown away once the crawler's own
  // record is found.
  EXPECT_EQ(parsed("User-agent: *\nDisallow: /a\nUser-agent: DedoVizezud\nDisallow: /b\n").robots_agent, "DedoVizezud");
  EXPECT_EQ(parsed("User-agent: *\nDisallow: /a\nUser-agent: DedoVizezud\nDisallow: /b\n").disallowed,
            std::vector<std::string>{"/b"});
  EXPECT_EQ(parsed("User-agent: other\nDisallow: /a\n").robots_agent, "");
}

TEST(Robots, FieldValue) {
  struct Row {
    const char* line;
    const char* value;
  } rows[] = {
      {"Disallow: /a", "/a"}, {"Disallow:\t/a \t\r", "/a"},      {"Disallow:", ""},
      {"Disallow:   ", ""},   {"Disallow:/a b # c", "/a b # c"},
  };
  // The 9 is the length of "Disallow:", the point where the value starts. Blanks, tabs and a
  // carriage return are trimmed from the ends, while those inside the value stay.
  for (const Row& row : rows) EXPECT_EQ(robots_field_value(row.line, 9), row.value) << row.line;
}

TEST(Robots, LongLinesAndBinaryTextDoNotBreakTheReading) {
  // The length of 4 is passed explicitly because the text starts with a zero byte, at which a
  // plain C string would end.
  std::string robots = "User-agent: *\nDisallow: /" + std::string(5000, 'z') + "\n" + std::string("\0\xff\x01\n", 4) +
                       "Disallow: /kept\n";
  ServerEntry entry = parsed(robots);
  // Only the last rule is checked, which leaves open how the overlong line itself is stored.
  EXPECT_EQ(entry.disallowed.back(), "/kept");
}

// Inheriting from ScriptedCrawl gives each test its own spider, clock and run tables, reachable as
// plain members.
struct RobotsFetch : ::testing::Test, test::ScriptedCrawl {};

TEST_F(RobotsFetch, OncePerSiteAndOnlyForHttpMethods) {
  spider.pages["https://site.test/robots.txt"] = {0, "200\ntext/plain\n", "User-agent: *\nDisallow: /x\n", ""};
  EXPECT_TRUE(robots_disallowed(run.crawl_context(), "https://site.test/x/1"));
  // The host is compared without regard to case, so this URL uses the rules already fetched, and
  // /y is simply not covered by them.
  EXPECT_FALSE(robots_disallowed(run.crawl_context(), "https://SITE.test/y"));
  EXPECT_FALSE(robots_disallowed(run.crawl_context(), "http://site.test/x/1")) << "another method, another site";
  // Another method is allowed without asking for a robots.txt, whereas a URL in which no site can
  // be found is refused outright.
  EXPECT_FALSE(robots_disallowed(run.crawl_context(), "ftp://site.test/x/1"));
  EXPECT_TRUE(robots_disallowed(run.crawl_context(), "no-site"));
  spider.pages["HTTP://other.test/robots.txt"] = {0, "200\ntext/plain\n", "User-agent: *\nDisallow: /\n", ""};
  EXPECT_TRUE(robots_disallowed(run.crawl_context(), "HTTP://other.test/a")) << "an upper-case method is still http";
  EXPECT_EQ(spider.runs, (std::vector<std::string>{"https://site.test/robots.txt", "http://site.test/robots.txt",
                                                   "HTTP://other.test/robots.txt"}));
  // Four entries stand against three spider runs: one of the URLs that caused no fetch still left
  // an entry.
  EXPECT_EQ(run.crawl.servers.size(), 4u);
}

TEST_F(RobotsFetch, UnretrievableRobotsLeaveNoRules) {
  // Where a row has contents, they would refuse every path, so using them by mistake turns the
  // result. The second row pairs a good response with exit status 3, showing that the spider's
  // failure outweighs what it wrote.
  struct Row {
    const char* name;
    test::ScriptedPage page;
  } rows[] = {
      {"404", {0, "404\n", "User-agent: *\nDisallow: /\n", ""}},
      {"spider failed", {3, "200\ntext/plain\n", "User-agent: *\nDisallow: /\n", ""}},
      {"no contents", {0, "200\ntext/plain\n", std::nullopt, std::nullopt}},
  };
  for (const Row& row : rows) {
    // A site's rules are fetched once and then kept, so a crawl shared between rows would test
    // only the first page.
    test::ScriptedCrawl fresh;
    fresh.page("http://site.test/robots.txt", row.page);
    EXPECT_FALSE(robots_disallowed(fresh.run.crawl_context(), "http://site.test/a")) << row.name;
  }
}

}  // namespace
}  // namespace kwest
