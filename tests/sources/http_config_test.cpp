/*
 * Checks how http_parse_config_line turns the crawler's configuration lines into HttpSettings, and
 * what holds when no line is given. Settings are flattened into one string, so each row also
 * proves that a line left the other settings alone. The second test keeps one object across
 * several lines, to show the order of server groups and the length limit on directories.
 */
#include "sources/http_config.h"

#include <gtest/gtest.h>

#include <string>

namespace kwest {
namespace {

// A group is bracketed even when it has no servers, so "[]" stands for one empty group and differs
// from no group at all. The bare EquivalentServer row relies on this.
std::string describe(const HttpSettings& s) {
  std::string groups;
  for (const auto& group : s.equivalent_servers) {
    groups += "[";
    for (const std::string& server : group) groups += server + ";";
    groups += "]";
  }
  return "depth=" + std::to_string(s.maxdepth) + " delay=" + std::to_string(s.delay) + " tmp=" + s.tmpdir +
         " spider=" + s.spider_directory + " groups=" + groups;
}

TEST(HttpConfigLine, DefaultsAndDirectives) {
  // Without a spiderdirectory line the crawl runs Kwest's own spider, never
  // one from the current directory.
  const std::string own = KWEST_SOURCE_DIR "/sources/spider/";
  EXPECT_EQ(default_spider_directory(), own);
  const std::string defaults = "depth=5 delay=60 tmp=/var/tmp spider=" + own + " groups=";
  EXPECT_EQ(describe(HttpSettings()), defaults);
  struct Case {
    std::string line;
    bool taken;
    std::string expected;
  };
  // A value that is no number counts as 0, so "delay x" replaces the default of 60. Only the line
  // feed is cut from tmpdir: the blank after /tmp/k stays, which gives two blanks before
  // "spider=". A slash is added to spiderdirectory only where the value does not end in one. A
  // directive must start the line, so " delay 3" is refused.
  const Case cases[] = {
      {"maxdepth 2\n", true, "depth=2 delay=60 tmp=/var/tmp spider=" + own + " groups="},
      {"MaxDepth 0\n", true, "depth=0 delay=60 tmp=/var/tmp spider=" + own + " groups="},
      {"delay x\n", true, "depth=5 delay=0 tmp=/var/tmp spider=" + own + " groups="},
      {"delay 10\n", true, "depth=5 delay=10 tmp=/var/tmp spider=" + own + " groups="},
      {"tmpdir /tmp/k \n", true, "depth=5 delay=60 tmp=/tmp/k  spider=" + own + " groups="},
      {"spiderdirectory /opt/spider\n", true, "depth=5 delay=60 tmp=/var/tmp spider=/opt/spider/ groups="},
      {"spiderdirectory /opt/\n", true, "depth=5 delay=60 tmp=/var/tmp spider=/opt/ groups="},
      {"equivalentserver http://a http://b/x\n", true,
       "depth=5 delay=60 tmp=/var/tmp spider=" + own + " groups=[http://a;http://b/x;]"},
      {"EquivalentServer\n", true, "depth=5 delay=60 tmp=/var/tmp spider=" + own + " groups=[]"},
      {"maxdepth\n", false, defaults},  // an empty value does not accept the line
      {" delay 3\n", false, defaults},
      {"IndexOnly html\n", false, defaults},
  };
  for (const Case& c : cases) {
    HttpSettings settings;
    EXPECT_EQ(http_parse_config_line(settings, c.line), c.taken) << c.line;
    EXPECT_EQ(describe(settings), c.expected) << c.line;
  }
}

TEST(HttpConfigLine, NewestGroupFirstAndLongDirectoriesCut) {
  HttpSettings settings;
  http_parse_config_line(settings, "equivalentserver http://a http://b\n");
  http_parse_config_line(settings, "equivalentserver http://c http://d\n");
  ASSERT_EQ(settings.equivalent_servers.size(), 2u);
  // Groups are stored newest first, but the servers inside a group keep the order of the line.
  EXPECT_EQ(settings.equivalent_servers[0][0], "http://c");
  EXPECT_EQ(settings.equivalent_servers[1][1], "http://b");
  http_parse_config_line(settings, "tmpdir " + std::string(3000, 't'));
  EXPECT_EQ(settings.tmpdir.size(), 1999u);
  http_parse_config_line(settings, "spiderdirectory " + std::string(3000, 's'));
  // The directory is cut to 1999 characters before its slash is added, so the result is 2000 long.
  EXPECT_EQ(settings.spider_directory, std::string(1999, 's') + "/");
}

}  // namespace
}  // namespace kwest
