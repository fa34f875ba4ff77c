#include "merge/merge.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "core/run_end.h"
#include "core/text.h"
#include "core/word_order.h"
#include "index/file_format.h"
#include "index/reader.h"
#include "index/store.h"
#include "index/writer.h"
#include "merge/file_table.h"
#include "merge/merge_meta_names.h"

namespace kwest {
namespace {

void open_input(IndexReader& input, const std::string& path) {
  if (!input.open(path)) fatal_error("Couldn't read the index file \"" + path + "\".");
  if (!input.check_format()) fatal_error("\"" + path + "\" has an unknown format.");
}

[[noreturn]] void cannot_write(const std::string& path) {
  fatal_error("Couldn't write the merged index file \"" + path + "\".");
}

// One word record of an input, with merged meta ids and file numbers.
struct MergeRecord {
  std::string word;
  std::vector<StoredLocation> locations;
};

// The word records of one input, read one at a time. Both inputs' file
// numbers go through the file table: the second input's files move behind the
// first input's, and a file that an input lists twice takes the number of its
// first copy, so records keep pointing at their files when the list closes up.
class RecordStream {
 public:
  RecordStream(IndexReader& input, const MergeMetaNames& meta_names, const MergeFileTable& files, int64_t base)
      : input_(input), meta_names_(meta_names), files_(files), base_(base) {}

  // Reads the next record into `pending`; false when the records end.
  bool advance() {
    has_pending_ = input_.read_record_word(pending.word);
    if (!has_pending_) return false;
    input_.read_record_locations(pending.locations);
    for (StoredLocation& location : pending.locations) {
      location.meta_id = meta_names_.merged_id(location.meta_id);
      location.file_number = files_.renumber(location.file_number, base_);
    }
    return true;
  }
  bool has_pending() const { return has_pending_; }

  MergeRecord pending;

 private:
  IndexReader& input_;
  const MergeMetaNames& meta_names_;
  const MergeFileTable& files_;
  int64_t base_;
  bool has_pending_ = false;
};

// Writes word records to the merged index, filling the first-character slots.
class RecordWriter {
 public:
  RecordWriter(AtomicFile& out, OffsetsTable& offsets) : out_(out), offsets_(offsets) {}

  // Writes the word with the locations of `first` and then of `second`; a
  // (file number, meta id) pair already written for the word is left out, so
  // for a file that both inputs hold the first input's location wins.
  void write(const std::string& word, const std::vector<StoredLocation>& first,
             const std::vector<StoredLocation>* second = nullptr) {
    if (!word.empty()) {
      int slot = index_slot(static_cast<unsigned char>(word[0]));
      if (slot >= 0 && offsets_[slot] == 0) offsets_[slot] = out_.offset();
    }
    record_.assign(word);
    record_.push_back(':');
    seen_small_.clear();
    seen_large_.clear();
    const size_t total = first.size() + (second ? second->size() : 0);
    const bool large = total > kLinearSeenLimit;
    if (large) seen_large_.reserve(total);
    for (const std::vector<StoredLocation>* list : {&first, second}) {
      if (!list) continue;
      for (const StoredLocation& l : *list) {
        // A location that cannot be stored (only a damaged input gives one)
        // would put the record's numbers out of step.
        if (l.file_number <= 0 || l.rank <= 0 || l.structure <= 0 || l.meta_id <= 0) continue;
        const uint64_t pair =
            (static_cast<uint64_t>(static_cast<uint32_t>(l.file_number)) << 32) | static_cast<uint32_t>(l.meta_id);
        if (large) {
          if (!seen_large_.insert(pair).second) continue;
        } else {
          bool seen = false;
          for (uint64_t p : seen_small_) seen = seen || p == pair;
          if (seen) continue;
          seen_small_.push_back(pair);
        }
        append_number(record_, static_cast<uint32_t>(l.file_number));
        append_number(record_, static_cast<uint32_t>(l.rank));
        append_number(record_, static_cast<uint32_t>(l.structure));
        append_number(record_, static_cast<uint32_t>(l.meta_id));
      }
    }
    record_.push_back('\0');
    out_.write(record_);
  }

 private:
  // Up to this many locations the pairs already written are found by a scan.
  static constexpr size_t kLinearSeenLimit = 32;

  AtomicFile& out_;
  OffsetsTable& offsets_;
  std::string record_;
  std::vector<uint64_t> seen_small_;
  std::unordered_set<uint64_t> seen_large_;
};

// Joins the two sorted streams of word records; returns the number of words
// that both inputs hold.
long long merge_word_records(RecordStream& first, RecordStream& second, const WordOrder& order, RecordWriter& writer) {
  long long redundant = 0;
  first.advance();
  second.advance();
  while (first.has_pending() || second.has_pending()) {
    // An input whose records have ended sorts after every word of the other.
    const int c = !second.has_pending()  ? -1
                  : !first.has_pending() ? 1
                                         : order.compare(first.pending.word, second.pending.word);
    if (c < 0) {
      writer.write(first.pending.word, first.pending.locations);
      first.advance();
    } else if (c > 0) {
      writer.write(second.pending.word, second.pending.locations);
      second.advance();
    } else {
      writer.write(first.pending.word, first.pending.locations, &second.pending.locations);
      ++redundant;
      first.advance();
      second.advance();
    }
  }
  return redundant;
}

// Registers the files of one input under the old numbers base + 1, base + 2, ...
// Returns how many file entries the input really held.
int read_input_files(IndexReader& input, int count, int64_t base, const MergeMetaNames& meta_names,
                     MergeFileTable& files) {
  input.stream().seek(input.offsets()[kFileListSlot]);
  std::string line;
  for (int j = 1; j <= count; ++j) {
    PropertyList properties;
    if (!input.read_file_entry(line, &properties)) return j - 1;
    // The list comes back in the reverse of the block's order; turned back,
    // the merged block keeps the input's order, so the first value of a
    // property that a file holds twice stays the one that searches show.
    std::reverse(properties.begin(), properties.end());
    for (DocProperty& property : properties) property.meta_id = meta_names.merged_id(property.meta_id);
    files.register_file(base + j, line, std::move(properties));
  }
  return count;
}

}  // namespace

void merge_indexes(const MergeContext& context, const std::string& in1, const std::string& in2,
                   const std::string& out) {
  Settings& settings = context.settings;
  Output& progress = context.out;
  const bool verbose = settings.verbosity > 0;

  IndexReader first, second;
  open_input(first, in1);
  open_input(second, in2);
  settings.use_stemming = first.read_stemming_flag() != 0 && second.read_stemming_flag() != 0;

  if (verbose) progress.printf("Counting files... ");
  const int n = first.count_files();
  const int m = second.count_files();
  if (verbose) progress.printf("%lld files.\n", static_cast<long long>(n) + m);
  if (verbose) progress.printf("Reading stopwords...");

  first.read_offsets_table();
  first.read_stop_words(context.stop_words);
  MergeMetaNames first_names = read_merge_meta_names(first);
  second.read_offsets_table();
  second.read_stop_words(context.stop_words);
  MergeMetaNames second_names = read_merge_meta_names(second);
  combine_meta_names(context.meta_names, first_names, second_names);

  if (verbose) progress.printf("\nReading file info...");
  MergeFileTable files;
  const int n_read = read_input_files(first, n, 0, first_names, files);
  const int m_read = read_input_files(second, m, n, second_names, files);
  const long long kept = static_cast<long long>(files.kept().size());
  const long long redundant_files = static_cast<long long>(n_read) + m_read - kept;

  AtomicFile output;
  if (!output.open(out)) cannot_write(out);
  if (verbose) progress.printf("\nMerging words... ");

  write_index_header(output, settings, out, 0, kept, true);
  OffsetsTable offsets{};
  const int64_t offsets_line = output.offset();
  output.write(format_offsets(offsets));
  output.put('\n');

  first.read_offsets_table();
  second.read_offsets_table();
  RecordStream first_records(first, first_names, files, 0);
  RecordStream second_records(second, second_names, files, n);
  RecordWriter writer(output, offsets);
  const long long redundant_words =
      merge_word_records(first_records, second_records, WordOrder(settings.word_characters), writer);
  if (verbose) {
    if (redundant_words == 0)
      progress.printf("no redundant words.");
    else
      progress.printf("%lld redundant word%s.", redundant_words, plural(redundant_words));
  }

  write_stop_words(output, context.stop_words, offsets);
  if (verbose) progress.printf("\nMerging file info... ");
  offsets[kFileListSlot] = output.offset();
  std::vector<int64_t> file_offsets;
  file_offsets.reserve(files.kept().size());
  for (const MergeFile& file : files.kept()) {
    file_offsets.push_back(output.offset());
    output.write(file.line);
    write_property_block(output, file.properties);
  }
  if (verbose) {
    if (redundant_files == 0)
      progress.printf("no redundant files.");
    else
      progress.printf("%lld redundant file%s.", redundant_files, plural(redundant_files));
  }
  write_file_offsets(output, file_offsets, offsets);
  write_meta_names(output, context.meta_names, offsets);
  output.write_at(offsets_line, format_offsets(offsets));
  if (!output.commit()) cannot_write(out);
  first.close();
  second.close();
  if (verbose) progress.printf("\nDone.\n");
}

}  // namespace kwest
