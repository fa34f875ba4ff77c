/*
 * Picks the search page's charset by opening the configured index files in turn and stopping at
 * the first whose stored settings give a unicode profile.
 */
#include "web/index_charset.h"

#include "config/meta_names.h"
#include "index/reader.h"
#include "text/unicode_words.h"

namespace kwest::web {
namespace {

bool is_unicode_index(const std::string& path) {
  IndexReader reader;
  if (!reader.open(path) || !reader.check_format()) return false;
  reader.read_offsets_table();
  MetaNames names;
  reader.read_meta_names(names);
  return profile_of(names).unicode;
}

}  // namespace

void choose_charset(WebConfig& config) {
  if (config.charset_given) return;
  // Without a match config.charset keeps the value it came with; nothing here sets windows-1252.
  for (const IndexSet& set : config.sets)
    for (const std::string& file : set.files)
      if (is_unicode_index(file)) {
        config.charset = Charset::kUtf8;
        return;
      }
}

}  // namespace kwest::web
