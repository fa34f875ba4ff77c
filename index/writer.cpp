#include "index/writer.h"

#include "core/run_end.h"

namespace kwest {

std::string index_date() { return std::string(); }
void write_index_header(AtomicFile&, const Settings&, const std::string&, long long, long long, bool) {
  fatal_error("Writing index files is not available in this build.");
}
void write_stop_words(AtomicFile&, const StopWordTable&, OffsetsTable&) {}
void write_file_offsets(AtomicFile&, const std::vector<int64_t>&, OffsetsTable&) {}
void write_meta_names(AtomicFile&, const MetaNames&, OffsetsTable&) {}
void write_property_block(AtomicFile&, const PropertyList&) {}

}  // namespace kwest
