/*
 * Writes an index file section by section: header, table of offsets, word records, stop words,
 * file list, file offsets and meta names. IndexFileWriter notes each section's offset as it
 * reaches it; begin() puts the table down early to hold its place, and commit() writes it again
 * with the final values. enter() holds callers to that order. The word records are written by
 * write_word_records, which builds them in rounds, on several threads when that pays, and sends
 * them to the index file or to a RecordSpool.
 */
#include "index/writer.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include <stdexcept>

#include "core/parallel.h"
#include "index/ranking.h"
#include "index/spill_files.h"

namespace kwest {

// Local time, day first and with a two-digit year. strftime returns 0 when the text does not fit,
// which gives an empty string.
std::string index_date() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[2000];
  size_t n = std::strftime(text, sizeof text, "%d/%m/%y %H:%M:%S %Z", &local);
  return std::string(text, n);
}

namespace {

// Returns a reference to one of its arguments, so neither may be a temporary that ends before the
// result is used.
const std::string& or_default(const std::string& value, const std::string& fallback) {
  return value.empty() ? fallback : value;
}

}  // namespace

void write_index_header(AtomicFile& file, const Settings& settings, const std::string& index_path, long long words,
                        long long files, bool merged) {
  static const std::string kNoName = "(no name)", kNoDescription = "(no description)", kNoPointer = "(no pointer)",
                           kNoMaintainer = "(no maintainer)";
  // A path without a slash is used whole; "a/b/site.index" is saved as "site.index".
  const size_t slash = index_path.rfind('/');
  const std::string saved_as = slash == std::string::npos ? index_path : index_path.substr(slash + 1);
  std::string text;
  text += kFormatMark;
  text += '\n';
  text += kFormatLine2;
  text += '\n';
  // The line is written in both cases, so the header has the same number of lines either way.
  text += merged ? "# MERGED INDEX\n" : "# \n";
  text += "# Name: " + or_default(settings.index_name, kNoName) + "\n";
  text += "# Saved as: " + saved_as + "\n";
  // A count of 0 is left out: 120 words and 7 files give "120 words, 7 files", 0 words and 7 files
  // give "7 files", and two zeros leave the line without counts.
  text += "# Counts: ";
  if (words != 0) text += std::to_string(words) + " words" + (files != 0 ? ", " : "");
  if (files != 0) text += std::to_string(files) + " files";
  text += "\n";
  text += "# Indexed on: " + index_date() + "\n";
  text += "# Description: " + or_default(settings.index_description, kNoDescription) + "\n";
  text += "# Pointer: " + or_default(settings.index_pointer, kNoPointer) + "\n";
  text += "# Maintained by: " + or_default(settings.index_admin, kNoMaintainer) + "\n";
  text += "# DocumentProperties: Enabled\n";
  text += std::string("# Stemming Applied: ") + (settings.use_stemming ? "1" : "0") + "\n";
  file.write(text);
}

namespace {

// Appends the record of one word: the word, ':', four numbers per location
// and the closing 0 byte; at verbosity 4 also prints a line per location.
void append_record(std::string& out, const IndexStore& store, const WordNode& node, const WordRecordContext& context) {
  out += node.word;
  out += ':';
  // The numbers are written in place, in room for the longest.
  size_t at = out.size();
  // Four numbers of the greatest length per location, and 1 for the closing 0 byte. The string
  // keeps its size through the loop, so the pointers into it stay valid; the unused room is cut
  // off at the end.
  out.resize(at + node.locations.size() * 4 * kMostRecordNumberBytes + 1);
  for (const WordLocation& loc : node.locations) {
    const int32_t words = store.file_word_count(loc.file_number);
    const int32_t rank =
        compute_rank(loc.frequency, node.file_count, words, loc.emphasis, context.ignore_total_word_count);
    // The file's entry is read only for its path in the printed line, so ordinary runs are spared
    // that read for every location.
    if (context.diagnostics) {
      FileEntry entry;
      store.read_file_of_number(loc.file_number, entry);
      context.diagnostics->printf("%s\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n", entry.path.c_str(), node.word.c_str(),
                                  loc.emphasis, rank, loc.frequency, node.file_count, words, loc.structure,
                                  loc.meta_id);
    }
    char* const begin = out.data() + at;
    char* p = put_record_number(begin, static_cast<uint32_t>(loc.file_number));
    p = put_record_number(p, static_cast<uint32_t>(rank));
    p = put_record_number(p, static_cast<uint32_t>(loc.structure));
    p = put_record_number(p, static_cast<uint32_t>(loc.meta_id));
    at += static_cast<size_t>(p - begin);
  }
  // A node without locations still gets a record: the word, the colon and this byte.
  out[at] = '\0';
  out.resize(at + 1);
}

// The records of a stretch of words, built apart from the file, with where the
// first record of each first-character slot begins in them.
struct RecordPart {
  // Cleared but not replaced between rounds, so its memory is used again.
  std::string bytes;
  std::vector<std::pair<int, size_t>> slot_starts;  // (slot, offset in bytes), in order
  std::vector<RecordSample> samples;                // offsets in bytes, when sampled
};

// May run on several threads at once, each with its own part. It only tests context.samples and
// puts samples into the part; write_records_to adds them to the shared list later, on the calling
// thread.
void build_part(RecordPart& part, const IndexStore& store, const WordNode* const* nodes, size_t count,
                const WordRecordContext& context) {
  part.bytes.clear();
  part.slot_starts.clear();
  part.samples.clear();
  // Marks the slots met in this part alone; which part holds the first record of a slot overall is
  // settled when the parts are written.
  OffsetsTable seen{};
  for (size_t i = 0; i < count; ++i) {
    prefetch_nodes_ahead(nodes, i, count);
    const WordNode& node = *nodes[i];
    // Comes before the slot and the sample are noted, so that neither points to a record that is
    // not written.
    if (context.stop_words.contains(node.word)) continue;
    if (!node.word.empty()) {
      const int slot = index_slot(static_cast<unsigned char>(node.word[0]));
      // A word whose first byte has no slot still gets its record, but no entry in the table of
      // offsets.
      if (slot >= 0 && !seen[slot]) {
        seen[slot] = 1;
        part.slot_starts.emplace_back(slot, part.bytes.size());
      }
    }
    // The first non-empty word of each part is sampled, then the first record that begins at least
    // 32768 bytes after the last sample: after one at 0, a record at 32700 is passed over and one
    // at 32900 is taken. The samples therefore depend on how many parts there are.
    if (context.samples && !node.word.empty() &&
        (part.samples.empty() ||
         static_cast<int64_t>(part.bytes.size()) - part.samples.back().offset >= kRecordSampleBytes))
      part.samples.push_back(RecordSample{node.word, static_cast<int64_t>(part.bytes.size())});
    append_record(part.bytes, store, node, context);
  }
}

// Words whose records are built in one round before they are written; bounds
// the memory the records take on their way to the file.
constexpr size_t kWordsPerRound = size_t{1} << 14;
// Fewer words than this are not worth starting threads for.
constexpr size_t kWordsWorthThreads = 4096;
// Words each thread builds in a round, at least: with fewer, starting the
// threads of every round costs more than they save.
constexpr size_t kLeastWordsPerThread = 1024;

}  // namespace

namespace {

// Out needs offset() and write(). At most 16 threads are used, 16384 words of a round over 1024
// per thread.
template <class Out>
void write_records_to(Out& file, const IndexStore& store, const std::vector<const WordNode*>& sorted,
                      const WordRecordContext& context, OffsetsTable& offsets) {
  // The per-location lines of verbosity 4 come in word order, so then the
  // records are built on this thread alone.
  const size_t threads = context.diagnostics || context.one_thread || sorted.size() < kWordsWorthThreads
                             ? 1
                             : std::min<size_t>(useful_threads(), kWordsPerRound / kLeastWordsPerThread);
  std::vector<RecordPart> parts(threads);
  for (size_t begin = 0; begin < sorted.size(); begin += kWordsPerRound) {
    const size_t words = std::min(kWordsPerRound, sorted.size() - begin);
    // Rounded up, so that no word is left over: 5001 words on 8 threads give a share of 626, and
    // the last part gets the remaining 619.
    const size_t share = (words + threads - 1) / threads;
    run_side_by_side(threads, [&](size_t p) {
      // In a short last round later parts can be empty: 5 words on 16 threads give a share of 1,
      // and parts 5 to 15 run from 5 to 5. They are built all the same, because build_part clears
      // what the round before left in them.
      const size_t from = std::min(words, p * share);
      const size_t to = std::min(words, from + share);
      build_part(parts[p], store, sorted.data() + begin + from, to - from, context);
    });
    // Parts are written in the order of their stretches, which keeps the records in word order
    // whichever thread ended first.
    for (const RecordPart& part : parts) {
      // The offsets in a part count from its own start, so file.offset() must be read before the
      // part is written: a slot at 120 in a part that begins at 70000 gets 70120. 0 means that no
      // record was noted yet, so the first part with the slot wins.
      for (const auto& [slot, at] : part.slot_starts)
        if (offsets[slot] == 0) offsets[slot] = file.offset() + static_cast<int64_t>(at);
      if (context.samples)
        for (const RecordSample& sample : part.samples)
          context.samples->push_back(RecordSample{sample.word, file.offset() + sample.offset});
      file.write(part.bytes.data(), part.bytes.size());
    }
  }
}

}  // namespace

void write_word_records(AtomicFile& file, const IndexStore& store, const std::vector<const WordNode*>& sorted,
                        const WordRecordContext& context, OffsetsTable& offsets) {
  write_records_to(file, store, sorted, context, offsets);
}

// The offsets and samples noted here count from the spool's kOrigin, not from the start of the
// index file, and have to be shifted once the spool is copied.
void write_word_records(RecordSpool& spool, const IndexStore& store, const std::vector<const WordNode*>& sorted,
                        const WordRecordContext& context, OffsetsTable& offsets) {
  write_records_to(spool, store, sorted, context, offsets);
}

std::string meta_names_section(const MetaNames& meta_names) {
  std::string text;
  for (const MetaNameEntry& entry : meta_names.entries()) {
    text += entry.name;
    // A plain meta name gets no suffix; a property gets a quotation mark and 1 when it is only a
    // property, or 2 otherwise.
    if (entry.is_property) text += entry.property_only ? "\"1" : "\"2";
    text += ' ';
  }
  text += '\n';
  return text;
}

bool IndexFileWriter::open(const std::string& path) {
  // The section moves on before the file is opened, so a second open() on the same writer throws
  // even if the first one failed.
  enter(Section::kNone, Section::kOpen);
  path_ = path;
  return file_.open(path);
}

// Takes exactly one predecessor, so a section cannot be skipped even when it is empty. It throws
// before anything of the new section is written and leaves section_ as it was.
void IndexFileWriter::enter(Section from, Section to) {
  if (section_ != from) throw std::logic_error("index file sections written out of order");
  section_ = to;
}

void IndexFileWriter::begin(const Settings& settings, long long words, long long files, bool merged) {
  enter(Section::kOpen, Section::kBegun);
  write_index_header(file_, settings, path_, words, files, merged);
  // The header varies in length, so the table's place is taken from the file. commit() overwrites
  // the table there, which needs format_offsets to give the same length whatever the values.
  offsets_at_ = file_.offset();
  file_.write(format_offsets(offsets_));
  file_.put('\n');
}

IndexFileWriter::Records IndexFileWriter::begin_records() {
  enter(Section::kBegun, Section::kRecords);
  return Records{file_, offsets_};
}

void IndexFileWriter::write_stop_words(const StopWordTable& stop_words) {
  enter(Section::kRecords, Section::kStopWords);
  offsets_[kStopWordsSlot] = file_.offset();
  std::string text;
  stop_words.for_each([&text](const std::string& word) {
    text += word;
    text += ' ';
  });
  text += '\n';
  file_.write(text);
}

// Keeps a pointer to the caller's vector until write_file_offsets has read it, so the vector must
// live that long.
void IndexFileWriter::begin_file_list(std::vector<int64_t>& line_offsets) {
  enter(Section::kStopWords, Section::kFileList);
  offsets_[kFileListSlot] = file_.offset();
  line_offsets_ = &line_offsets;
  files_added_ = 0;
}

void IndexFileWriter::add_file(std::string_view line, const PropertyList& properties) {
  // Checked without enter(), because this is called once per file and the section stays the same.
  if (section_ != Section::kFileList) throw std::logic_error("a file entry outside the file list");
  // Elements the vector already has are overwritten before it grows. If it came longer than the
  // list, the rest stay as they are, and write_file_offsets leaves them out by going by
  // files_added_.
  if (files_added_ < line_offsets_->size())
    (*line_offsets_)[files_added_] = file_.offset();
  else
    line_offsets_->push_back(file_.offset());
  ++files_added_;
  // The line has to bring its own newline, since the property block follows at once.
  file_.write(line.data(), line.size());
  write_property_block(file_, properties);
}

void IndexFileWriter::write_file_list(const FileList& files, const std::vector<std::string>& replace_rules,
                                      RegexCache& regex) {
  own_line_offsets_.clear();
  own_line_offsets_.reserve(files.size());
  begin_file_list(own_line_offsets_);
  std::string line;
  for (const FileEntry& entry : files) {
    line.clear();
    // The rules change only the path that is written; the entry keeps its own.
    if (replace_rules.empty())
      line += entry.path;
    else
      line += apply_replace_rules(replace_rules, entry.path, regex);
    line += " \"";
    line += entry.title;
    line += "\" ";
    line += std::to_string(entry.size);
    line += '\n';
    add_file(line, entry.properties);
  }
}

void IndexFileWriter::write_file_offsets() {
  enter(Section::kFileList, Section::kFileOffsets);
  offsets_[kFileOffsetsSlot] = file_.offset();
  std::string text;
  text.reserve(files_added_ * kOffsetDigits + 1);
  char field[32];
  for (size_t k = 0; k < files_added_; ++k) {
    // The fields have no separator, so field k begins 16 * k bytes into the section; 70120 is
    // written as 0000000000070120.
    std::snprintf(field, sizeof field, "%016lld", static_cast<long long>((*line_offsets_)[k]));
    text += field;
  }
  text += '\n';
  file_.write(text);
  line_offsets_ = nullptr;
  // The swap gives the memory back, which clear() would keep. A vector passed in by the caller is
  // left alone.
  std::vector<int64_t>().swap(own_line_offsets_);
}

void IndexFileWriter::write_meta_names(const MetaNames& meta_names) {
  enter(Section::kFileOffsets, Section::kMetaNames);
  offsets_[kMetaNamesSlot] = file_.offset();
  file_.write(meta_names_section(meta_names));
}

bool IndexFileWriter::commit() {
  enter(Section::kMetaNames, Section::kDone);
  // Only now are the offsets of all sections known, so this comes last, just before the file is
  // committed.
  file_.write_at(offsets_at_, format_offsets(offsets_));
  return file_.commit();
}

}  // namespace kwest
