/*
 * Completes the search settings, then hands the query, index files and structure mask to the
 * stored-text search or the plain one and returns its ending.
 */
#include "core/run_end.h"
#include "driver/driver.h"
#include "driver/engine.h"
#include "driver/modes.h"
#include "search/search.h"
#include "search/structure_mask.h"
#include "search/text_hits.h"

namespace kwest {

SearchEnd run_search_mode(Engine& engine, const CommandLine& command) {
  Settings& s = engine.settings;
  // Taken before the configuration files are read, so nothing they set changes the mask.
  const int mask = structure_mask(s.tag_letters, s.tags_given);
  if (s.max_results <= 0) s.max_results = -1;
  if (s.index_files.empty()) s.index_files.push_back(kDefaultIndexFile);
  if (command.read_config_search) read_config_files(engine, command);
  SearchContext search{s, engine.stop_words, engine.meta_names, engine.out, engine.console};
  if (command.stored_text) return search_with_stored_text(search, s.query, s.index_files, mask);
  return search_index_files(search, s.query, s.index_files, mask);
}

}  // namespace kwest
