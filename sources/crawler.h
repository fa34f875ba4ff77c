// The HTTP crawler: walks a web site breadth first from a start URL through
// the external spider script and hands every retrieved document to the
// document parser, filed under its URL. It keeps to one site (or a group of
// servers declared equivalent), to the maximum depth, to the politeness
// delay per site and to the site's robots.txt, and retrieves a page at most
// once per run.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "core/files.h"
#include "core/output.h"
#include "index/store.h"
#include "sources/crawl_state.h"
#include "sources/http_config.h"
#include "text/parser.h"

namespace kwest {

// What the crawler and the robots rules read and write: the settings and the
// crawler's own, the crawl's state (sites, pages seen, spider, clock), the
// store the pages go into, the console for progress lines, and what the
// parser reads.
struct CrawlContext {
  const Settings& settings;
  const HttpSettings& http;
  CrawlState& crawl;
  IndexStore& store;
  Output& console;
  ParseContext parse;
};

// Crawls from one start URL. Progress goes to the context's console.
void http_crawl(const CrawlContext& context, const std::string& start_url);

// A page's chain of redirects is followed for at most this many hops, as
// browsers and wget follow it; a longer chain is taken for a loop.
constexpr int kMaxRedirects = 20;

// One page waiting to be retrieved; the start URL has depth 0.
struct CrawlItem {
  std::string url;
  int depth = 0;
  int redirects = 0;  // redirect hops that led to this URL
};
using CrawlQueue = std::deque<CrawlItem>;

// Appends the URL to the queue when it passes, in this order, the site, the
// depth, the NoContents suffix, the robots and the already-queued checks; a
// refusal is reported at verbosity 3 only. True when the URL was queued;
// redirects counts the hops of redirects that led to it.
bool enqueue_url(const CrawlContext& context, CrawlQueue& queue, const std::string& url, int depth,
                 std::string_view start_url, int redirects = 0);

// True when both URLs have a method and a server and either both match
// without regard to case or one equivalent-server group holds both.
bool same_site(const HttpSettings& settings, std::string_view a, std::string_view b);
// True when a string of the group has the URL's method and server (no case).
bool server_in_group(std::string_view url, const std::vector<std::string>& group);

// True when an equal URL was queued before in this run (same text, or same
// site and byte-equal paths); otherwise records the URL and returns false.
bool already_seen(const CrawlContext& context, std::string_view url);

// The entry of the URL's site, made (and its robots.txt fetched) on first
// use; nullptr for a URL without method and server.
ServerEntry* server_entry(const CrawlContext& context, std::string_view url);

// Waits out the site's delay, runs the spider for the URL and returns the
// HTTP status from its response file: 500 when the spider could not run,
// failed, or left no response file. For 200 and redirects, second_line gets
// the response file's second line (the content type or the target) without
// its newline.
int run_spider(const CrawlContext& context, ServerEntry& entry, const std::string& url, std::string& second_line);

// A line of the links file longer than this is no URL a server would take;
// it is skipped whole rather than held.
constexpr size_t kMaxLinkLine = size_t{1} << 20;

enum class LongLine { kEnd, kLine, kTooLong };
// Reads the next line, newline included, of any length up to kMaxLinkLine;
// a last line without a newline is returned as it stands. A longer line is
// read to its end and reported as kTooLong with line empty.
LongLine read_long_line(ByteReader& stream, std::string& line);

}  // namespace kwest
