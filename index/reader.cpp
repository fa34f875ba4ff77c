#include "index/reader.h"

#include "core/output.h"

namespace kwest {

IndexReader::IndexReader() = default;
bool IndexReader::open(const std::string& path) { return stream_.open(path); }
void IndexReader::close() { stream_.close(); }
bool IndexReader::check_format() { return false; }
int IndexReader::read_stemming_flag() { return 0; }
void IndexReader::read_offsets_table() { offsets_.fill(0); }
void IndexReader::read_stop_words(StopWordTable&) {}
void IndexReader::read_meta_names(MetaNames&) {}
void IndexReader::read_file_offsets() {}
int64_t IndexReader::file_offset(int) const { return 0; }
int IndexReader::count_files() { return 0; }
bool IndexReader::read_file_entry(std::string&, PropertyList*) { return false; }
std::string IndexReader::read_file_line(int, int64_t*) { return std::string(); }
bool IndexReader::seek_first_record(unsigned char) { return false; }
bool IndexReader::read_record_word(std::string&) { return false; }
void IndexReader::read_record_locations(std::vector<StoredLocation>&) {}
void IndexReader::skip_record_locations() {}
void decode_index(IndexReader&, Output&, int) {}

}  // namespace kwest
