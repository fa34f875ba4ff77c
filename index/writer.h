// The index writer: writes an index file section by section from the
// in-memory index, through a crash-safe AtomicFile. The merge writes its
// output through the same section writers.
//
// Each section writer sets its slot of the offsets table to the file's
// current offset when its section begins; the first-character slots are set
// by write_word_records. The offsets line is written twice: as a placeholder
// of zeros right after the header, and once every slot is known, in place.
#pragma once

#include <string>
#include <vector>

#include "config/meta_names.h"
#include "config/replace_rules.h"
#include "config/settings.h"
#include "config/stop_words.h"
#include "core/files.h"
#include "core/output.h"
#include "core/word_order.h"
#include "index/file_format.h"
#include "index/property_writer.h"
#include "index/store.h"
#include "text/properties.h"

namespace kwest {

class RecordSpool;

// The current local date and time as "%d/%m/%y %H:%M:%S %Z".
std::string index_date();

// The 12 header lines. words and files fill the counts line; merged writes
// "MERGED INDEX" on the third line; the stemming line shows settings.use_stemming.
void write_index_header(AtomicFile& file, const Settings& settings, const std::string& index_path, long long words,
                        long long files, bool merged);

// The 135 slots as 16-digit fields, without the LF.
void write_offsets_table(AtomicFile& file, const OffsetsTable& offsets);

// One word-record number: its 7-bit groups, then 0x80.
void write_number(AtomicFile& file, uint32_t value);

// What write_word_records needs besides the words.
struct WordRecordContext {
  const StopWordTable& stop_words;  // words in it get no record
  bool ignore_total_word_count;     // IgnoreTotalWordCountWhenRanking
  Output* diagnostics;              // per-location lines at verbosity 4, else nullptr
  bool one_thread = false;          // build the records on the calling thread alone
};

// One record per word that is not a stop word, in word order; fills the
// first-character slots 0 to 130 with the offset of the first record of each byte.
void write_word_records(AtomicFile& file, const IndexStore& store, const WordOrder& order,
                        const WordRecordContext& context, OffsetsTable& offsets);
// The same over the store's nodes already in word order (IndexStore::sorted_nodes).
void write_word_records(AtomicFile& file, const IndexStore& store, const std::vector<const WordNode*>& sorted,
                        const WordRecordContext& context, OffsetsTable& offsets);

// The same into a spool, whose offsets the slots take (index/word_runs.h).
void write_word_records(RecordSpool& spool, const IndexStore& store, const std::vector<const WordNode*>& sorted,
                        const WordRecordContext& context, OffsetsTable& offsets);

// Each sets its slot of the offsets table to the current offset, then writes its section.
void write_stop_words(AtomicFile& file, const StopWordTable& stop_words, OffsetsTable& offsets);
void write_file_offsets(AtomicFile& file, const std::vector<int64_t>& file_offsets, OffsetsTable& offsets);
void write_meta_names(AtomicFile& file, const MetaNames& meta_names, OffsetsTable& offsets);
// The meta names section as write_meta_names writes it, LF included.
std::string meta_names_section(const MetaNames& meta_names);

// One file line: path, a space, the title in double quotes, a space, the size.
void write_file_line(AtomicFile& file, const std::string& path, const std::string& title, int64_t size);

// The file list section: per file its line (the path rewritten by the replace
// rules) and its property block. Records each line's offset in file_offsets
// (by list position) and releases the properties once written.
void write_file_list(AtomicFile& file, std::vector<FileEntry>& files, const std::vector<std::string>& replace_rules,
                     RegexCache& regex, OffsetsTable& offsets, std::vector<int64_t>& file_offsets);

}  // namespace kwest
