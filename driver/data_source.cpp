/*
 * A fixed table ties each -S prefix to the functions of its source, so callers can use the file
 * system and the crawler through the same entry type. The command line looks a prefix up and keeps
 * the entry's position in engine.source, so that number is meaningful only with this table's
 * order.
 */
#include "driver/data_source.h"

#include "driver/engine.h"
#include "sources/crawler.h"
#include "sources/fs_source.h"

namespace kwest {
namespace {

// These two adapters give the parsers a common signature; each picks its own part of the engine.
bool fs_config_line(Engine& engine, std::string_view line) { return fs_parse_config_line(engine.fs_rules, line); }
bool http_config_line(Engine& engine, std::string_view line) { return http_parse_config_line(engine.http, line); }

}  // namespace

const std::array<DataSource, 2>& data_sources() {
  static const std::array<DataSource, 2> kSources = {{
      {"File-System", "fs", fs_index_path, fs_config_line},
      {"HTTP-Crawler", "http", http_crawl, http_config_line},
  }};
  return kSources;
}

const DataSource* find_data_source(std::string_view prefix, size_t* index) {
  const auto& sources = data_sources();
  for (size_t i = 0; i < sources.size(); ++i) {
    // The whole prefix must match, case included. index may be null and is written only on a
    // match.
    if (prefix == sources[i].prefix) {
      if (index) *index = i;
      return &sources[i];
    }
  }
  return nullptr;
}

}  // namespace kwest
