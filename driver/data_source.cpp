/*
 * Ties the two document sources to the engine through a table of function pointers. The adapters
 * build the context their source needs from the Engine, then pass on the path or configuration
 * line. Callers pick a row by its position, which Engine::source holds.
 */
#include "driver/data_source.h"

#include "driver/engine.h"

namespace kwest {
namespace {

void fs_index(Engine& engine, const std::string& path) { fs_index_path(engine.fs_context(), path); }
void http_index(Engine& engine, const std::string& url) { http_crawl(engine.crawl_context(), url); }

bool fs_config_line(Engine& engine, std::string_view line) {
  if (!fs_parse_config_line(engine.fs_rules, line)) return false;
  // The whole rule set is checked after each accepted line, so a refused pattern surfaces while
  // configuration is read.
  if (const std::string* refused = find_refused_file_rule(engine.fs_rules))
    end_with_illegal_pattern(engine.out, *refused);
  return true;
}
bool http_config_line(Engine& engine, std::string_view line) { return http_parse_config_line(engine.http, line); }

}  // namespace

const std::array<DataSource, 2>& data_sources() {
  // Row order matters: Engine::source starts at 0, and run_index_mode accepts a file list only for
  // row 0.
  static const std::array<DataSource, 2> kSources = {{
      {"File-System", "fs", fs_index, fs_config_line},
      {"HTTP-Crawler", "http", http_index, http_config_line},
  }};
  return kSources;
}

const DataSource* find_data_source(std::string_view prefix, size_t* index) {
  const auto& sources = data_sources();
  for (size_t i = 0; i < sources.size(); ++i) {
    if (prefix == sources[i].prefix) {
      // Written only on a match, so a failed lookup leaves the caller's index as it was.
      if (index) *index = i;
      return &sources[i];
    }
  }
  return nullptr;
}

}  // namespace kwest
