// The index writer: writes an index file section by section from the
// in-memory index, through a crash-safe AtomicFile. The merge writes its
// output through the same section writers.
#pragma once

#include <string>
#include <vector>

#include "config/meta_names.h"
#include "config/settings.h"
#include "core/files.h"
#include "index/file_format.h"
#include "index/properties.h"
#include "text/stop_words.h"

namespace kwest {

// The current local date and time as "%d/%m/%y %H:%M:%S %Z".
std::string index_date();

// The 12 header lines. words and files fill the counts line; merged writes
// "MERGED INDEX" on the third line; the stemming line shows settings.use_stemming.
void write_index_header(AtomicFile& file, const Settings& settings, const std::string& index_path, long long words,
                        long long files, bool merged);

// Each sets its slot of the offsets table to the current offset, then writes its section.
void write_stop_words(AtomicFile& file, const StopWordTable& stop_words, OffsetsTable& offsets);
void write_file_offsets(AtomicFile& file, const std::vector<int64_t>& file_offsets, OffsetsTable& offsets);
void write_meta_names(AtomicFile& file, const MetaNames& meta_names, OffsetsTable& offsets);

// A file's property block: its non-empty values in list order, then 00 00.
void write_property_block(AtomicFile& file, const PropertyList& properties);

}  // namespace kwest
