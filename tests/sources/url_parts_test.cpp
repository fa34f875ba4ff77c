#include "sources/url_parts.h"

#include <gtest/gtest.h>

namespace kwest {
namespace {

TEST(UrlParts, FoundByTextSearch) {
  struct Row {
    const char* url;
    const char* method;
    const char* server;
    const char* path;
  } rows[] = {
      {"http://host/a/b.html?q=1", "http", "host", "/a/b.html?q=1"},
      {"HTTP://user:pw@Host:8080", "HTTP", "user:pw@Host:8080", ""},
      {"ftp://h/", "ftp", "h", "/"},
      {"http://", "http", "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(url_method(row.url).value_or("?"), row.method) << row.url;
    EXPECT_EQ(url_server(row.url).value_or("?"), row.server) << row.url;
    EXPECT_EQ(url_path(row.url).value_or("?"), row.path) << row.url;
  }
  EXPECT_FALSE(url_method("mailto:x@y"));
  EXPECT_FALSE(url_server("host/a"));
  EXPECT_FALSE(url_path("/a/b"));
}

}  // namespace
}  // namespace kwest
