// The gateway's configuration: the index sets a request may name, how hits are
// shown and linked, where the templates are, and the limits of a request. It
// is read from a file in the engine's style: one directive a line, '#'
// comments, directive names without regard to case.
#pragma once

#include <string>
#include <vector>

#include "web/escaping.h"

namespace kwest::web {

// A named list of index files; requests name the set, never a file.
struct IndexSet {
  std::string name;
  std::vector<std::string> files;
};

// How a stored path that begins with `from` becomes a link: `from` is replaced by `to`.
struct LinkPrefix {
  std::string from;
  std::string to;
};

constexpr int kDefaultHitsPerPage = 10;
constexpr int kMaxHitsPerPage = 1000;
constexpr int kDefaultTimeLimitMs = 10000;
constexpr int kDefaultThreads = 8;
constexpr int kMaxThreads = 256;

// The order of a page's hits: by relevance over the stored text (where the
// index has one), or by the index's own ranks.
enum class Ranking { kRelevance, kIndex };

struct WebConfig {
  std::vector<IndexSet> sets;               // IndexSet NAME FILE...
  std::string default_set;                  // DefaultSet NAME (the first set when absent)
  int hits_per_page = kDefaultHitsPerPage;  // HitsPerPage N
  std::vector<std::string> properties;      // Properties NAME...
  std::string site_name = "Search";         // SiteName TEXT
  std::vector<LinkPrefix> link_prefixes;    // LinkPrefix FROM TO, the first that matches applies
  std::string templates_dir;                // Templates DIR ("" for the built-in default)
  int time_limit_ms = kDefaultTimeLimitMs;  // TimeLimit SECONDS (decimals allowed)
  int threads = kDefaultThreads;            // Threads N (standalone mode)
  std::string base_url;                     // BaseURL URL, for the OpenSearch description
  Charset charset = Charset::kWindows1252;  // Charset windows-1252|utf-8: of the stored texts and the page
  bool charset_given = false;               // a Charset line chose it; otherwise the indexes' text mode does
  Ranking ranking = Ranking::kRelevance;    // Ranking relevance|index
  bool show_score = false;                  // ShowScore yes: each hit's score and its meter
  bool show_size = false;                   // ShowSize yes: each hit's size in bytes
  bool show_parts = false;                  // ShowParts yes: the check boxes of the page's parts (else "titles only")

  const IndexSet* find_set(const std::string& name) const;
};

// Reads the configuration text. Returns the messages of the lines it could
// not take ("" when every line was good); each names its line number.
std::string parse_web_config(const std::string& text, WebConfig& config);

// Reads the file at path; false with a message when it cannot be read or holds bad lines.
bool read_web_config(const std::string& path, WebConfig& config, std::string& message);

}  // namespace kwest::web
