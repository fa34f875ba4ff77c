#include "index/writer.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "core/parallel.h"
#include "index/word_runs.h"

namespace kwest {

std::string index_date() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[2000];
  size_t n = std::strftime(text, sizeof text, "%d/%m/%y %H:%M:%S %Z", &local);
  return std::string(text, n);
}

namespace {

const std::string& or_default(const std::string& value, const std::string& fallback) {
  return value.empty() ? fallback : value;
}

}  // namespace

void write_index_header(AtomicFile& file, const Settings& settings, const std::string& index_path, long long words,
                        long long files, bool merged) {
  static const std::string kNoName = "(no name)", kNoDescription = "(no description)", kNoPointer = "(no pointer)",
                           kNoMaintainer = "(no maintainer)";
  const size_t slash = index_path.rfind('/');
  const std::string saved_as = slash == std::string::npos ? index_path : index_path.substr(slash + 1);
  std::string text;
  text += kFormatMark;
  text += '\n';
  text += kFormatLine2;
  text += '\n';
  text += merged ? "# MERGED INDEX\n" : "# \n";
  text += "# Name: " + or_default(settings.index_name, kNoName) + "\n";
  text += "# Saved as: " + saved_as + "\n";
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

void write_offsets_table(AtomicFile& file, const OffsetsTable& offsets) { file.write(format_offsets(offsets)); }

void write_number(AtomicFile& file, uint32_t value) {
  std::string bytes;
  append_number(bytes, value);
  file.write(bytes);
}

void write_word_records(AtomicFile& file, const IndexStore& store, const WordOrder& order,
                        const WordRecordContext& context, OffsetsTable& offsets) {
  write_word_records(file, store, store.sorted_nodes(order), context, offsets);
}

namespace {

// Appends the record of one word: the word, ':', four numbers per location
// and the closing 0 byte; at verbosity 4 also prints a line per location.
void append_record(std::string& out, const IndexStore& store, const WordNode& node, const WordRecordContext& context) {
  out += node.word;
  out += ':';
  for (const WordLocation& loc : node.locations) {
    const int32_t words = store.file_word_count(loc.file_number);
    const int32_t rank =
        compute_rank(loc.frequency, node.file_count, words, loc.emphasis, context.ignore_total_word_count);
    if (context.diagnostics) {
      const FileEntry* entry = store.file_of_number(loc.file_number);
      context.diagnostics->printf("%s\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n", entry ? entry->path.c_str() : "",
                                  node.word.c_str(), loc.emphasis, rank, loc.frequency, node.file_count, words,
                                  loc.structure, loc.meta_id);
    }
    append_number(out, static_cast<uint32_t>(loc.file_number));
    append_number(out, static_cast<uint32_t>(rank));
    append_number(out, static_cast<uint32_t>(loc.structure));
    append_number(out, static_cast<uint32_t>(loc.meta_id));
  }
  out += '\0';
}

// The records of a run of words, built apart from the file, with where the
// first record of each first-character slot begins in them.
struct RecordPart {
  std::string bytes;
  std::vector<std::pair<int, size_t>> slot_starts;  // (slot, offset in bytes), in order
};

void build_part(RecordPart& part, const IndexStore& store, const WordNode* const* nodes, size_t count,
                const WordRecordContext& context) {
  part.bytes.clear();
  part.slot_starts.clear();
  OffsetsTable seen{};
  for (size_t i = 0; i < count; ++i) {
    const WordNode& node = *nodes[i];
    if (context.stop_words.contains(node.word)) continue;
    if (!node.word.empty()) {
      const int slot = index_slot(static_cast<unsigned char>(node.word[0]));
      if (slot >= 0 && !seen[slot]) {
        seen[slot] = 1;
        part.slot_starts.emplace_back(slot, part.bytes.size());
      }
    }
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
    const size_t share = (words + threads - 1) / threads;
    run_side_by_side(threads, [&](size_t p) {
      const size_t from = std::min(words, p * share);
      const size_t to = std::min(words, from + share);
      build_part(parts[p], store, sorted.data() + begin + from, to - from, context);
    });
    for (const RecordPart& part : parts) {
      for (const auto& [slot, at] : part.slot_starts)
        if (offsets[slot] == 0) offsets[slot] = file.offset() + static_cast<int64_t>(at);
      file.write(part.bytes.data(), part.bytes.size());
    }
  }
}

}  // namespace

void write_word_records(AtomicFile& file, const IndexStore& store, const std::vector<const WordNode*>& sorted,
                        const WordRecordContext& context, OffsetsTable& offsets) {
  write_records_to(file, store, sorted, context, offsets);
}

void write_word_records(RecordSpool& spool, const IndexStore& store, const std::vector<const WordNode*>& sorted,
                        const WordRecordContext& context, OffsetsTable& offsets) {
  write_records_to(spool, store, sorted, context, offsets);
}

void write_stop_words(AtomicFile& file, const StopWordTable& stop_words, OffsetsTable& offsets) {
  offsets[kStopWordsSlot] = file.offset();
  std::string text;
  stop_words.for_each([&text](const std::string& word) {
    text += word;
    text += ' ';
  });
  text += '\n';
  file.write(text);
}

void write_file_line(AtomicFile& file, const std::string& path, const std::string& title, int64_t size) {
  std::string line;
  line.reserve(path.size() + title.size() + 24);
  line += path;
  line += " \"";
  line += title;
  line += "\" ";
  line += std::to_string(size);
  line += '\n';
  file.write(line);
}

void write_file_list(AtomicFile& file, std::vector<FileEntry>& files, const std::vector<std::string>& replace_rules,
                     RegexCache& regex, OffsetsTable& offsets, std::vector<int64_t>& file_offsets) {
  offsets[kFileListSlot] = file.offset();
  file_offsets.clear();
  file_offsets.reserve(files.size());
  for (FileEntry& entry : files) {
    file_offsets.push_back(file.offset());
    const std::string path = replace_rules.empty() ? entry.path : apply_replace_rules(replace_rules, entry.path, regex);
    write_file_line(file, path, entry.title, entry.size);
    write_property_block(file, entry.properties);
    free_doc_properties(entry.properties);
  }
}

void write_file_offsets(AtomicFile& file, const std::vector<int64_t>& file_offsets, OffsetsTable& offsets) {
  offsets[kFileOffsetsSlot] = file.offset();
  std::string text;
  text.reserve(file_offsets.size() * kOffsetDigits + 1);
  char field[32];
  for (int64_t offset : file_offsets) {
    if (offset == 0) break;
    std::snprintf(field, sizeof field, "%016lld", static_cast<long long>(offset));
    text += field;
  }
  text += '\n';
  file.write(text);
}

std::string meta_names_section(const MetaNames& meta_names) {
  std::string text;
  for (const MetaNameEntry& entry : meta_names.entries()) {
    text += entry.name;
    if (entry.is_property) text += entry.property_only ? "\"1" : "\"2";
    text += ' ';
  }
  text += '\n';
  return text;
}

void write_meta_names(AtomicFile& file, const MetaNames& meta_names, OffsetsTable& offsets) {
  offsets[kMetaNamesSlot] = file.offset();
  file.write(meta_names_section(meta_names));
}

}  // namespace kwest
