// The index writer: IndexFileWriter writes an index file in the order of its
// sections through a crash-safe AtomicFile, for the index run and the merge
// alike, and fills in the offsets line; write_word_records builds the records
// of an index run's words.
#pragma once

#include <string>
#include <string_view>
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
#include "index/word_directory.h"
#include "text/properties.h"

namespace kwest {

class RecordSpool;

// The current local date and time as "%d/%m/%y %H:%M:%S %Z".
std::string index_date();

// The 12 header lines. words and files fill the counts line; merged writes
// "MERGED INDEX" on the third line; the stemming line shows settings.use_stemming.
void write_index_header(AtomicFile& file, const Settings& settings, const std::string& index_path, long long words,
                        long long files, bool merged);

// The meta names section, LF included.
std::string meta_names_section(const MetaNames& meta_names);

// Writes one index file, section after section in the order of the format:
// begin (the header and the offsets line, all zeros), the word records, the
// stop words, the file list, the file offsets and the meta names; commit
// then writes the offsets line again with every slot in it and puts the file
// in place. Each section sets its slot to the offset where it begins; the
// records set the first-character slots. A section out of turn is a fault of
// the caller (std::logic_error). A failed write leaves the target as it was.
class IndexFileWriter {
 public:
  // Creates the new file beside `path`; false (error() set) when it cannot.
  bool open(const std::string& path);
  void begin(const Settings& settings, long long words, long long files, bool merged);

  // The word-record section: records go to `file` in word order and set the
  // first-character slots of `offsets` (write_word_records does).
  struct Records {
    AtomicFile& file;
    OffsetsTable& offsets;
  };
  Records begin_records();
  void write_stop_words(const StopWordTable& stop_words);
  // The file list of an index run: per file its line (the path rewritten by
  // the replace rules) and its property block.
  void write_file_list(const FileList& files, const std::vector<std::string>& replace_rules, RegexCache& regex);
  // The file list entry by entry: begin_file_list, then add_file per file
  // with its whole line (LF included) and its properties in block order.
  // The offset of the k-th line goes to line_offsets[k] (the table grows
  // when it is shorter), which must outlive the file offsets section: a
  // merge keeps where each entry lies in its input in that table and reads
  // it before it adds the entry, so that the list costs no second table.
  void begin_file_list(std::vector<int64_t>& line_offsets);
  void add_file(std::string_view line, const PropertyList& properties);
  // The offsets of the file lines written.
  void write_file_offsets();
  void write_meta_names(const MetaNames& meta_names);
  // Fills in the offsets line, then puts the file in place; false (target
  // untouched) on any failure.
  bool commit();

  // True once a write has failed.
  bool failed() const { return file_.failed(); }
  // The errno of the first failure, 0 when none was recorded.
  int error() const { return file_.error(); }

 private:
  enum class Section { kNone, kOpen, kBegun, kRecords, kStopWords, kFileList, kFileOffsets, kMetaNames, kDone };
  // Moves from section `from` on to `to`.
  void enter(Section from, Section to);

  AtomicFile file_;
  std::string path_;
  Section section_ = Section::kNone;
  OffsetsTable offsets_{};
  int64_t offsets_at_ = 0;  // where the offsets line is
  // The offsets of the file lines, in list order: the first files_added_.
  std::vector<int64_t>* line_offsets_ = nullptr;
  size_t files_added_ = 0;
  std::vector<int64_t> own_line_offsets_;  // for write_file_list
};

// What write_word_records needs besides the words.
struct WordRecordContext {
  const StopWordTable& stop_words;  // words in it get no record
  bool ignore_total_word_count;     // IgnoreTotalWordCountWhenRanking
  Output* diagnostics;              // per-location lines at verbosity 4, else nullptr
  bool one_thread = false;          // build the records on the calling thread alone
  // Where records are sampled for a word directory (index/word_directory.h),
  // with their offsets in what the records are written to; nullptr for none.
  std::vector<RecordSample>* samples = nullptr;
};

// One record per word that is not a stop word, for nodes given in word order
// (sort_nodes, index/store.h); fills the first-character slots 0 to 130 with
// the offset of the first record of each byte. Into an index file, or into a
// spool whose offsets the slots take (index/spill_files.h).
void write_word_records(AtomicFile& file, const IndexStore& store, const std::vector<const WordNode*>& sorted,
                        const WordRecordContext& context, OffsetsTable& offsets);
void write_word_records(RecordSpool& spool, const IndexStore& store, const std::vector<const WordNode*>& sorted,
                        const WordRecordContext& context, OffsetsTable& offsets);

}  // namespace kwest
