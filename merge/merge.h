// Merging combines two index files into a third without reading a document
// again: the word records of both are joined in word order, the second
// input's files are renumbered behind the first input's, files that both list
// under one path are kept once (the first input wins), and the meta names and
// stop words are united. Ranks are copied; nothing is ranked again.
#pragma once

#include <string>

#include "config/meta_names.h"
#include "config/settings.h"
#include "config/stop_words.h"
#include "core/output.h"

namespace kwest {

// What a merge reads and writes: the settings (the merged index takes the
// inputs' stemming), the run's meta names and stop words (the merged index's
// become the run's), and the output of its progress.
struct MergeContext {
  Settings& settings;
  MetaNames& meta_names;
  StopWordTable& stop_words;
  Output& out;
};

// Merges in1 and in2 into out, printing progress at verbosity above 0. Ends
// the run with a fatal error when an input cannot be read or has an unknown
// format, or when out cannot be written. out is replaced only by a complete
// merged index, so a failed merge leaves it as it was, and out may name one of
// the inputs. The run's meta names become those of the merged index; the
// stop words of both inputs join the run's stop words.
void merge_indexes(const MergeContext& context, const std::string& in1, const std::string& in2, const std::string& out);

}  // namespace kwest
