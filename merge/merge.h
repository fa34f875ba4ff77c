// Merging combines index files into one without reading a document again:
// word records are joined in word order, each input's files are renumbered
// behind the earlier inputs' (a path listed twice is kept from the earliest),
// and meta names and stop words are united. Ranks are copied, never computed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/meta_names.h"
#include "config/settings.h"
#include "config/stop_words.h"
#include "core/output.h"

namespace kwest {

// What a merge reads and writes: the settings (the merged index takes the
// inputs' stemming), the meta names and stop words (the merged index's
// become these), and the output of its progress.
struct MergeContext {
  Settings& settings;
  MetaNames& meta_names;
  StopWordTable& stop_words;
  Output& out;
};

// Merges the inputs (at least two) into out in one pass: every input is read
// once, side by side, and out is written once. The result, and the progress
// printed at verbosity above 0, are those of merging the first two inputs,
// then that result with the third, and so on. A fatal error ends the merge
// when an input cannot be read or has an unknown format, or when out cannot
// be written. out is replaced only by a complete merged index, so a failed
// merge leaves it as it was, and out may name one of the inputs. The
// context's meta names become those of the merged index; the stop words of
// every input join the context's stop words.
//
// path_hash, when given, takes the place of the keyed hash of paths that
// tells redundant files apart: a test forces paths to collide through it.
void merge_index_files(const MergeContext& context, const std::vector<std::string>& inputs, const std::string& out,
                       const std::function<uint64_t(std::string_view)>& path_hash = {});

}  // namespace kwest
