// IndexReader is one open index file being read: its format check, header
// values, offsets line, stop-word, meta-name and file-offset sections, file
// entries and word records. It never trusts the file: every read checks that
// the bytes exist, and a number that never ends, a record without ':' or an
// offset past the end all read as "no further content". A section whose slot
// is 0 is absent (no section of a real index begins at offset 0).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/meta_names.h"
#include "config/stop_words.h"
#include "core/files.h"
#include "index/file_format.h"
#include "index/word_directory.h"
#include "text/properties.h"

namespace kwest {

// One location of a word record, as stored.
struct StoredLocation {
  int32_t file_number = 0;
  int32_t rank = 0;
  int32_t structure = 0;
  int32_t meta_id = 0;
};

// Words, stop words and meta names longer than this are not read back: no
// writer produces them, and a longer stretch of bytes is damage.
constexpr size_t kMaxStoredWord = 999;

class IndexReader {
 public:
  static constexpr size_t kFileStreamBuffer = 4096;

  IndexReader();
  // False when the file cannot be opened. What is not a regular file opens
  // but reads as empty, so its format check fails.
  bool open(const std::string& path);
  void close();
  // For a reader kept open for search after search: from now on the main
  // stream reads the file where its bytes lie, in a read-only mapping of it
  // (see ByteReader::read_in_place), so the walks over the word records,
  // megabytes in a large index, copy nothing, and a later walk over pages
  // that an earlier one read costs no more than reading memory. A reader
  // that walks once and closes gains nothing from it: the first read of each
  // page costs what copying it costs. False, and reading on as before, when
  // the file cannot be mapped. What it reads is the same either way.
  bool read_in_place() { return stream_.read_in_place(); }
  ByteReader& stream() { return stream_; }
  // A second stream on the same file with a small buffer, for the file lines
  // and property blocks that a search or a listing reads here and there: a
  // random read then costs one small block, and the main stream keeps its place.
  ByteReader& file_stream() { return files_; }

  // The first line is exactly the format mark. Leaves the stream at offset 0.
  bool check_format();
  // The value of "# Stemming Applied:", 0 when the header has none.
  int read_stemming_flag();
  // Clears and reads the offsets line; leaves the stream at the first word record.
  void read_offsets_table();
  const OffsetsTable& offsets() const { return offsets_; }
  // Where the word records end (slot 132), 0 when the offsets line lacks it.
  int64_t records_end() const { return offsets_[kStopWordsSlot]; }

  void read_stop_words(StopWordTable& table);  // needs the offsets table
  void read_meta_names(MetaNames& names);      // needs the offsets table
  // Needs the offsets table. Notes where the file offsets table begins; its
  // fields are read when asked for. The table's fields are the 16-digit
  // fields from its start up to LF, the end of the file or a byte that is not
  // a digit: a field past that point is unknown, however sound it looks. So
  // asking for one field checks the bytes of those before it (once while the
  // file is open, and no further than asked) and reads just that field, or
  // takes it from the stretch that expect_file_offsets decoded. These reads
  // leave the main stream where it was.
  void read_file_offsets();
  // Offset of the line of the file at this position (from 0), or 0 when unknown.
  int64_t file_offset(int position) {
    if (position >= 0 && static_cast<size_t>(position) < decoded_.size())
      return decoded_[static_cast<size_t>(position)];
    return read_file_offset(position);
  }
  // Readies file_offset for about `lookups` positions up to about `last`:
  // when they are many for that stretch of the table, its fields are decoded
  // at once and kept while the file is open, else each is read where it
  // lies. What file_offset gives does not depend on it.
  void expect_file_offsets(int64_t last, size_t lookups);
  // Every field of the table in order, decoded in one pass: for a reader
  // that needs them all.
  std::vector<int64_t> all_file_offsets();
  // True when the table has at least one field.
  bool has_file_offsets();
  // The number of fields of the table, one per file: decodes it whole, for
  // "not", which looks at most files next.
  int file_offset_count();
  // The same number, found by checking the table's digits without decoding
  // them: what pairs an index with its stored text, for less than a walk
  // over the file list.
  int checked_file_offset_count();
  // The number of file entries between slots 133 and 134 (reads the offsets line first).
  int count_files();

  // Reads one file line (at most 1999 bytes, LF kept) at the current
  // position, then its property block: into *properties (list order, newest
  // first) when given, skipped otherwise. False at the end of the file.
  bool read_file_entry(std::string& line, PropertyList* properties);
  // The line of the file with this number, read through the file offsets
  // with file_stream(), and the offset right after it, where its property
  // block begins. Empty when the number has no known line.
  std::string read_file_line(int file_number, int64_t* properties_offset);
  // The same for the file line at a known offset (from file_offset).
  std::string read_file_line_at(int64_t offset, int64_t* properties_offset);
  // The file line at this offset, read with file_stream() exactly as
  // read_file_entry reads it: the same bytes up to the same bound.
  bool read_line_at(int64_t offset, std::string& line);

  // Moves to the first record of words that begin with the byte; false when
  // the byte has no slot or its slot is 0.
  bool seek_first_record(unsigned char byte);
  // Reads the next record's word (up to its ':'), stopping at `end` (slot 132).
  // False when the records end, the file ends, or no ':' comes in time.
  bool read_record_word(std::string& word);
  // Reads the locations of the record whose word was just read, to its 0x00.
  void read_record_locations(std::vector<StoredLocation>& locations);
  // Skips the rest of the record whose word was just read.
  void skip_record_locations();
  // Finds the record of `word` from the current position, the first record
  // of its first byte (seek_first_record): true with the stream at its
  // numbers, false when the index lacks it. It walks the records as
  // read_record_word, a comparison and skip_record_locations in turn do, and
  // stops where that walk stops, on damaged files too; the records that the
  // read window holds whole are walked where they lie. What a walk found (or
  // did not) from one place is kept while the file is open and its offsets
  // line reads the same, so a reader kept open for search after search
  // walks to a word once.
  bool find_record(std::string_view word);
  // Takes the directory of the index's word records (index/word_directory.h):
  // find_record then walks from the last sampled record before its word that
  // the index shows beginning where the directory says.
  // `identity` is the one the index named it by ("" for none); a reader
  // kept open for search after search takes the directory once.
  void use_directory(WordDirectory directory, std::string identity) {
    directory_ = std::move(directory);
    directory_identity_ = std::move(identity);
  }
  // The identity of the directory taken, "" when none was.
  const std::string& directory_identity() const { return directory_identity_; }

 private:
  // Reads 16-digit fields from the current position until LF, the end of the
  // file, a byte that is not a digit, or `limit` fields.
  template <typename Store>
  void read_fields(size_t limit, Store&& store);
  // Reads white-space separated words up to LF or the end of the file.
  template <typename Visit>
  void read_words(Visit&& visit);
  // What walking the records that the read window holds whole tells.
  enum class WalkStep {
    kFound,      // the stream is at the word's numbers
    kAbsent,     // the walk stops without it
    kUndecided,  // the stream is at a record the window does not hold whole
  };
  WalkStep walk_in_window(std::string_view word);
  bool walk_to_record(std::string_view word);  // find_record's walk
  // Moves the stream forward to the directory's nearest record before the
  // word, when there is one that the index confirms.
  void start_at_sample(std::string_view word);
  void forget_walks();
  // Checks the table's bytes until the first `fields` fields are known
  // whole or its digits are found to end.
  void check_file_offsets(int64_t fields);
  // The number of fields known whole so far.
  int64_t known_file_offsets() const { return table_digits_ / kOffsetDigits; }
  int64_t read_file_offset(int position);  // file_offset past the decoded fields
  // Decodes the first `fields` fields (fewer where they end) into decoded_.
  void decode_file_offsets(int64_t fields);
  static constexpr int64_t kAllFields = std::numeric_limits<int64_t>::max() / kOffsetDigits;
  // The field at a position known whole, read with one small read; 0 when
  // its bytes are no longer digits (the file changed while open).
  int64_t field_at(int64_t position);

  ByteReader stream_;
  ByteReader files_{kFileStreamBuffer};
  OffsetsTable offsets_{};
  WordDirectory directory_;
  std::string directory_identity_;
  int64_t file_offsets_at_ = 0;   // where the table begins; 0: none, or not yet noted
  int64_t table_digits_ = 0;      // how many bytes from its start are known to be digits
  bool table_digits_end_ = true;  // and the byte after them is known not to be one
  std::vector<int64_t> decoded_;  // the first fields, decoded at once

  // Where the walks of find_record began and where they found the word's
  // numbers (-1: not there), by word, for the offsets line walked_with_.
  struct WalkedRecord {
    int64_t start = 0;
    int64_t numbers = -1;
  };
  static constexpr size_t kMostWalkedWords = 4096, kMostWalkedBytes = 1 << 18;
  std::unordered_map<std::string, WalkedRecord> walked_;
  size_t walked_bytes_ = 0;  // the length of the words kept
  OffsetsTable walked_with_{};
};

// The three fields of a file line, path, blank, quoted title, blank, size,
// read from the right: a title never holds a double quote, but a path may,
// so the size is what follows the last double quote (blanks skipped), the
// title lies between it and the double quote before it, and the path is the
// text before the blank that precedes the title. A line with one double
// quote has a title that runs to its end and size "0"; a line with none is
// all path, with size "0". A final LF belongs to no field.
struct FileLineFields {
  std::string_view path;
  std::string_view title;
  std::string_view size;
};
FileLineFields split_file_line(std::string_view line);

// The path field of a file line; a line without a double quote whole.
std::string_view file_line_path(std::string_view line);

// Prints the whole index file in readable form (-D). At verbosity 4 file
// numbers print as their paths.
class Output;
void decode_index(IndexReader& index, Output& out, int verbosity);

}  // namespace kwest
