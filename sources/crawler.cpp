#include "sources/crawler.h"

#include <cerrno>
#include <cstring>

#include "core/chars.h"
#include "core/hash.h"
#include "core/run_end.h"
#include "core/text.h"
#include "index/document_entry.h"
#include "sources/fs_source.h"
#include "sources/robots.h"
#include "sources/url_parts.h"
#include "text/parser.h"

namespace kwest {
namespace {

// The response file's lines are read as lines of at most this many bytes.
constexpr size_t kResponseLine = 2000;

bool same_method_and_server(std::string_view a, std::string_view b) {
  auto method_a = url_method(a), method_b = url_method(b);
  if (!method_a || !method_b) return false;
  return equals_nocase(*method_a, *method_b) && equals_nocase(*url_server(a), *url_server(b));
}

void drop_newline(std::string& line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
}

// A URL of the spider's output ends at a NUL byte: the spider receives URLs
// as C strings, and the page must be filed under the URL that was fetched.
void cut_at_nul(std::string& url) {
  size_t nul = url.find('\0');
  if (nul != std::string::npos) url.resize(nul);
}

// The status at the start of the response file's first line: blanks
// skipped, then decimal digits; no digits give 0.
int leading_status(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  long status = 0;
  for (; i < line.size() && is_digit(static_cast<unsigned char>(line[i])); ++i) {
    if (status < 100000000) status = status * 10 + (line[i] - '0');
  }
  return static_cast<int>(status);
}

// The part of the URL after its last '/', or the whole URL.
std::string last_part(const std::string& url) {
  size_t slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

const ResultDirectory& result_directory(const CrawlContext& context) {
  CrawlState& crawl = context.crawl;
  if (!crawl.results) {
    auto directory = std::make_unique<ResultDirectory>();
    if (!directory->create(context.http.tmpdir)) {
      fatal_error("Could not make a directory for the spider's results in \"" + context.http.tmpdir +
                  "\": " + std::strerror(errno));
    }
    crawl.results = std::move(directory);
  }
  return *crawl.results;
}

void skipping(const CrawlContext& context, const std::string& url, const char* separator, const char* reason) {
  if (context.settings.verbosity == 3) context.console.printf("Skipping %s:%s%s\n", url.c_str(), separator, reason);
}

// The "charset=" line that the spider writes after the type when the server
// named the page's charset (the unicode text mode reads it); empty otherwise.
std::string response_charset(const ResultDirectory& results) {
  ByteReader response;
  std::string line;
  if (!response.open(results.response_file())) return std::string();
  for (int i = 0; i < 3; ++i)
    if (!response.read_line(line, kResponseLine)) return std::string();
  drop_newline(line);
  cut_at_nul(line);
  return line.rfind("charset=", 0) == 0 ? line : std::string();
}

// Parses the contents file of a retrieved page with the crawl's parser and
// prints its word count.
void index_contents(const CrawlContext& context, DocumentParser& parser, const ResultDirectory& results,
                    const std::string& url, const std::string& content_type) {
  ByteReader stream;
  if (!stream.open(results.contents_file())) return;
  // The title is read from the stream opened for the document.
  const std::string title = content_type == "text/html" ? extract_title_and_rewind(stream, url) : last_part(url);
  bool no_contents = content_type.compare(0, 5, "text/") != 0;
  ParsedDocument parsed;
  parser.read_document(stream, title, no_contents, parsed,
                       context.settings.unicode_text ? response_charset(results) : std::string());
  stream.close();
  int words = enter_document(context.store, url, title, parsed);
  if (context.settings.verbosity == 3) {
    if (words != 0) {
      context.console.printf(" (%d words)\n", words);
    } else {
      context.console.printf(" (no words)\n");
    }
    context.console.flush();
  }
}

// The links of a retrieved page, read whole before any is queued: queuing a
// link to a new equivalent server fetches that server's robots.txt, whose
// spider run rewrites the links file.
std::vector<std::string> read_links(const ResultDirectory& results) {
  std::vector<std::string> links;
  ByteReader stream;
  if (!stream.open(results.links_file())) return links;
  std::string line;
  LongLine got;
  while ((got = read_long_line(stream, line)) != LongLine::kEnd) {
    if (got == LongLine::kTooLong) continue;
    drop_newline(line);
    cut_at_nul(line);
    links.push_back(line);
  }
  return links;
}

}  // namespace

bool server_in_group(std::string_view url, const std::vector<std::string>& group) {
  for (const std::string& member : group) {
    if (same_method_and_server(url, member)) return true;
  }
  return false;
}

bool same_site(const HttpSettings& settings, std::string_view a, std::string_view b) {
  if (!url_method(a) || !url_method(b)) return false;
  if (same_method_and_server(a, b)) return true;
  for (const auto& group : settings.equivalent_servers) {
    if (server_in_group(a, group) && server_in_group(b, group)) return true;
  }
  return false;
}

bool already_seen(const CrawlContext& context, std::string_view url) {
  auto& buckets = context.crawl.visited.buckets;
  if (buckets.empty()) buckets.resize(kLargeBuckets);
  std::string_view path = url_path(url).value_or(std::string_view());
  auto& chain = buckets[string_hash(path, kLargeBuckets)];
  for (const std::string& seen : chain) {
    if (seen == url) return true;
    if (same_site(context.http, url, seen) && url_path(seen).value_or(std::string_view()) == path) return true;
  }
  chain.emplace_back(url);
  return false;
}

ServerEntry* server_entry(const CrawlContext& context, std::string_view url) {
  auto method = url_method(url);
  if (!method) return nullptr;
  for (ServerEntry& entry : context.crawl.servers) {
    if (same_site(context.http, entry.base, url)) return &entry;
  }
  ServerEntry entry;
  entry.base.append(*method).append("://").append(*url_server(url)).append("/");
  context.crawl.servers.push_front(std::move(entry));
  ServerEntry& created = context.crawl.servers.front();
  fetch_robots(context, created);
  return &created;
}

int run_spider(const CrawlContext& context, ServerEntry& entry, const std::string& url, std::string& second_line) {
  const ResultDirectory& results = result_directory(context);
  CrawlClock& clock = context.crawl.active_clock();

  // Politeness: a site that was fetched less than `delay` seconds ago waits
  // out the rest. A clock that went back counts as time enough.
  int64_t delay = context.http.delay;
  if (delay > 0 && entry.last_retrieval != 0) {
    int64_t now = clock.now();
    if (now >= entry.last_retrieval && now - entry.last_retrieval < delay)
      clock.sleep(delay - (now - entry.last_retrieval));
  }
  entry.last_retrieval = clock.now();

  const std::string script = context.http.spider_directory + "zadovozezov.id";
  Spider& spider = context.crawl.active_spider();
  if (spider.run(script, results.prefix(), url) != 0) {
    // A spider that cannot be started would fail for every page: the run
    // ends, saying why, instead of skipping the whole site in silence.
    if (!spider.start_failure().empty()) fatal_error("Couldn't start the spider: " + spider.start_failure());
    return 500;
  }

  ByteReader response;
  if (!response.open(results.response_file())) return 500;
  std::string line;
  if (!response.read_line(line, kResponseLine)) line.clear();
  int status = leading_status(line);
  if (status == 200 || status / 100 == 3) {
    if (!response.read_line(second_line, kResponseLine)) second_line.clear();
    drop_newline(second_line);
    cut_at_nul(second_line);
  }
  return status;
}

LongLine read_long_line(ByteReader& stream, std::string& line) {
  line.clear();
  int c = stream.get();
  if (c < 0) return LongLine::kEnd;
  bool too_long = false;
  for (; c >= 0; c = stream.get()) {
    if (!too_long) {
      if (line.size() < kMaxLinkLine) {
        line.push_back(static_cast<char>(c));
      } else {
        too_long = true;
        line.clear();
      }
    }
    if (c == '\n') break;
  }
  return too_long ? LongLine::kTooLong : LongLine::kLine;
}

bool enqueue_url(const CrawlContext& context, CrawlQueue& queue, const std::string& url, int depth,
                 std::string_view start_url, int redirects) {
  const int maxdepth = context.http.maxdepth;
  const auto& no_contents = context.settings.no_contents;
  if (!same_site(context.http, url, start_url)) {
    skipping(context, url, "  ", "Wrong method or server.");
  } else if (maxdepth != 0 && depth >= maxdepth) {
    skipping(context, url, "  ", "Too deep.");
  } else if (!no_contents.empty() && suffix_in_list(url, no_contents)) {
    skipping(context, url, " ", "Wrong suffix.");
  } else if (robots_disallowed(context, url)) {
    skipping(context, url, "  ", "URL disallowed by robots.txt.");
  } else if (already_seen(context, url)) {
    skipping(context, url, "  ", "Already indexed.");
  } else {
    queue.push_back(CrawlItem{url, depth, redirects});
    return true;
  }
  return false;
}

void http_crawl(const CrawlContext& context, const std::string& start_url) {
  CrawlQueue queue;
  if (!enqueue_url(context, queue, start_url, 0, start_url)) return;
  // One parser for every page: its word rules and byte table depend only on
  // the settings.
  DocumentParser parser(context.parse);
  while (!queue.empty()) {
    CrawlItem item = std::move(queue.front());
    queue.pop_front();
    if (context.settings.verbosity > 1) {
      context.console.printf("retrieving %s (%d)...\n", item.url.c_str(), item.depth);
      context.console.flush();
    }
    ServerEntry* entry = server_entry(context, item.url);
    if (!entry) continue;  // every queued URL has passed the site check
    std::string line;
    int status = run_spider(context, *entry, item.url, line);
    const ResultDirectory& results = result_directory(context);
    if (status == 200) {
      index_contents(context, parser, results, item.url, line);
      for (const std::string& link : read_links(results)) enqueue_url(context, queue, link, item.depth + 1, start_url);
    } else if (status / 100 == 3) {
      // A redirect target keeps the depth of the page that redirected, so
      // only the count of hops can end a chain of new URLs.
      if (item.redirects >= kMaxRedirects)
        skipping(context, line, "  ", "Too many redirects.");
      else
        enqueue_url(context, queue, line, item.depth, start_url, item.redirects + 1);
    }
    results.remove_results();
  }
}

}  // namespace kwest
