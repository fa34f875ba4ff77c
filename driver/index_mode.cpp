#include <cstdlib>
#include <ctime>

#include "core/files.h"
#include "core/parallel.h"
#include "core/run_end.h"
#include "core/text.h"
#include "driver/data_source.h"
#include "driver/driver.h"
#include "driver/engine.h"
#include "driver/modes.h"
#include "index/reader.h"
#include "index/shard_file.h"
#include "index/sorted_words.h"
#include "index/spill_files.h"
#include "index/stored_text.h"
#include "index/word_directory.h"
#include "index/writer.h"
#include "sources/fs_source.h"
#include "text/unicode_words.h"

namespace kwest {
namespace {

[[noreturn]] void cannot_write(const std::string& path, const IndexFileWriter& file) {
  fatal_error(with_reason("Couldn't write the index file \"" + path + "\".", file.error()), EndCode::kIndexWrite);
}

// True when the path names a readable index file.
bool holds_index_file(const std::string& path) {
  IndexReader reader;
  return reader.open(path) && reader.check_format();
}

// Stops the index run as soon as a write has failed, so that a full disk does
// not cost the rest of it; the previous index stays as it was.
void check(const IndexFileWriter& file, const std::string& path) {
  if (file.failed()) cannot_write(path, file);
}

// Memory the words of an index run may take before they are written out to
// a spill file: enough for a large collection to need few spill files, little
// enough that the whole program stays within a few tens of megabytes.
constexpr size_t kWordMemory = size_t{24} << 20;

// The word memory limit: KWEST_WORD_MEMORY (bytes) may lower it, so that
// tests can make many spill files from a few documents.
size_t word_memory_limit() {
  const char* text = std::getenv("KWEST_WORD_MEMORY");
  if (!text || !*text) return kWordMemory;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || value == 0) return kWordMemory;
  return value < kWordMemory ? static_cast<size_t>(value) : kWordMemory;
}

// Writes the shard file of an index run with --shard: its words unranked,
// its files, and what the join checks. A shard that keeps stored text has
// put it in place beside the shard file already; the shard file names it by
// its identity, so that the join takes no other text for it.
void write_shard(Engine& engine, WordSpill& spill, const std::string& path, const std::string& text_identity) {
  std::vector<ShardPart> parts;
  if (!text_identity.empty()) parts.push_back({kStoredTextPart, text_identity});
  int error = 0;
  if (!write_shard_file(path, engine.store, spill, build_identity(engine), engine.meta_names, parts, error))
    fatal_error(with_reason("Couldn't write the shard file \"" + path + "\".", error), EndCode::kIndexWrite);
}

}  // namespace

void prepare_index_settings(Engine& engine, const CommandLine& command) {
  Settings& s = engine.settings;
  if (command.read_config_index) read_config_files(engine, command);
  if (s.index_files.empty()) s.index_files.push_back(kDefaultIndexFile);
  if (s.verbosity < 0) s.verbosity = 0;
  if (s.verbosity > 4) s.verbosity = 4;
  check_text_settings(s);
  if (s.unicode_text) add_made_stop_words(engine.stop_words, s);
}

void run_index_mode(Engine& engine, const CommandLine& command) {
  Settings& s = engine.settings;
  Output& out = engine.out;
  out.printf("Indexing Data Source: \"%s\"\n", data_sources()[engine.source].name);
  prepare_index_settings(engine, command);
  const bool listed = !command.files_from.empty();
  if (listed && engine.source != 0) fatal_error("Only the file system source indexes a list of files.");
  if (s.index_dirs.empty() && !listed) fatal_error("Specify directories or files to index.", EndCode::kNoPaths);
  remove_abandoned_temporaries(command.shard_out.empty() ? s.index_files.front() : command.shard_out);
  const int verbosity = s.verbosity;
  const std::time_t start = verbosity > 0 ? std::time(nullptr) : 0;

  if (s.store_text && !s.unicode_text) fatal_error("StoreText yes needs TextMode unicode.");
  // The stored text is written beside the index as the documents are
  // entered, and named by an identity that the index records; a shard's
  // beside its shard file, for the join to take.
  const bool keep_text = s.store_text;
  StoredTextWriter text;
  const std::string text_identity = keep_text ? new_companion_identity() : std::string();
  const std::string text_path = stored_text_path(command.shard_out.empty() ? s.index_files.front() : command.shard_out);
  if (keep_text) {
    if (!text.open(text_path, text_identity))
      fatal_error(with_reason("Couldn't write the stored text \"" + text_path + "\".", text.error()),
                  EndCode::kIndexWrite);
    engine.store.keep_text_in(&text);
  }

  const WordOrder order(s.word_characters);
  IndexStore& store = engine.store;
  // With processors to spare, spill files are written while the next fills.
  WordSpill spill(word_memory_limit(), order, useful_threads() > 1);
  store.spill_through(&spill);
  // The store outlives the spill: it lets go of it however the index run ends.
  struct LetGo {
    IndexStore& store;
    ~LetGo() { store.spill_through(nullptr); }
  } let_go{store};
  // The list is copied: indexing a path never adds paths.
  if (!command.files_from.empty()) {
    fs_index_listed(engine.fs_context(), read_listed_files(command.files_from));
  } else {
    const std::vector<std::string> paths = s.index_dirs;
    for (const std::string& path : paths) data_sources()[engine.source].index_path(engine, path);
  }

  const std::string index_path = s.index_files.front();
  if (!command.shard_out.empty()) {
    // The text goes first, as an index run's does: a shard file is never
    // put in place without the text it names.
    if (keep_text) {
      store.keep_text_in(nullptr);
      if (text.failed() || !text.commit())
        fatal_error(with_reason("Couldn't write the stored text \"" + text_path + "\".", text.error()),
                    EndCode::kIndexWrite);
    }
    write_shard(engine, spill, command.shard_out, text_identity);
    return;
  }
  write_index_of_run(engine, spill, index_path, start, keep_text ? RunText{&text, nullptr, text_identity} : RunText{});
}

void write_index_of_run(Engine& engine, WordSpill& spill, const std::string& index_path, std::time_t start,
                        const RunText& text) {
  Settings& s = engine.settings;
  Output& out = engine.out;
  IndexStore& store = engine.store;
  const int verbosity = s.verbosity;
  const WordOrder& order = spill.order();
  // An index run that indexed nothing (a mistyped path, an unmounted disk, a
  // server that is down) must not replace a published index with an empty
  // one; only a first index run into a new target writes the empty index.
  if (store.files().empty() && holds_index_file(index_path)) {
    fatal_error("No file was indexed: the index file \"" + index_path + "\" is left as it was.",
                EndCode::kNothingIndexed);
  }
  // The index is written beside its target and renamed over it only when it
  // is complete, so a failed index run leaves the previous index untouched.
  IndexFileWriter file;
  if (!file.open(index_path)) cannot_write(index_path, file);

  if (verbosity >= 2) out.printf("\n");
  if (verbosity > 0) out.printf("Removing very common words... ");
  const int64_t file_count = static_cast<int64_t>(store.files().size());
  // With WordDirectory yes the records are sampled as they are written.
  std::vector<RecordSample> samples;
  WordRecordContext context{engine.stop_words, s.ignore_total_word_count, verbosity == 4 ? &out : nullptr};
  if (s.word_directory) context.samples = &samples;
  // The words are put in word order once, for the removal and the records.
  SortedWords sorted(store, &spill, order, context);
  const int removed = sorted.remove_common_words(file_count, s.ignore_limit_percent, s.ignore_limit_count,
                                                 engine.stop_words, engine.removed_words);
  if (verbosity > 0) {
    if (removed != 0) {
      out.printf("%d word%s removed.\n", removed, plural(removed));
      out.printf("%d words removed not in common words array:\n", static_cast<int>(engine.removed_words.count()));
      for (const std::string& word : engine.removed_words.words()) out.printf("%s, ", word.c_str());
      out.printf("\n");
    } else {
      out.printf("no words removed.\n");
    }
    out.printf("Writing main index... ");
  }

  const long long words = sorted.unique_words();
  file.begin(s, words, file_count, false);
  const IndexFileWriter::Records records = file.begin_records();
  sorted.write_records(records.file, records.offsets);
  file.write_stop_words(engine.stop_words);
  check(file, index_path);

  if (verbosity > 0) {
    if (words != 0)
      out.printf("%lld unique word%s indexed.\n", words, plural(words));
    else
      out.printf("no unique words indexed.\n");
    out.printf("Writing file index... ");
  }

  file.write_file_list(store.files(), s.replace_rules, engine.regex);
  file.write_file_offsets();
  // The unicode mode is recorded among the meta names, where searches find it.
  if (const std::string entry = profile_entry(text_profile(s)); !entry.empty()) engine.meta_names.add(entry, false);
  if (text.writer || text.pieces)
    engine.meta_names.add(companion_identity_entry(kStoredTextEntry, text.identity), false);
  const std::string directory_identity = s.word_directory ? new_companion_identity() : std::string();
  if (!directory_identity.empty())
    engine.meta_names.add(companion_identity_entry(kWordDirectoryEntry, directory_identity), false);
  file.write_meta_names(engine.meta_names);
  // The directory goes before the index as the text does: an index is never
  // published naming a directory that is not there.
  if (!directory_identity.empty()) {
    int error = 0;
    const std::string path = word_directory_path(index_path);
    if (!write_word_directory(path, directory_identity, samples, error))
      fatal_error(with_reason("Couldn't write the word directory \"" + path + "\".", error), EndCode::kIndexWrite);
  }
  // The text goes first: an index is never published without its text, and
  // a text left without its index is one that no index names.
  if (text.writer) {
    engine.store.keep_text_in(nullptr);
    if (text.writer->failed() || !text.writer->commit())
      fatal_error(
          with_reason("Couldn't write the stored text \"" + stored_text_path(index_path) + "\".", text.writer->error()),
          EndCode::kIndexWrite);
  }
  if (text.pieces) {
    std::string message;
    if (!join_stored_texts(*text.pieces, stored_text_path(index_path), text.identity, message))
      fatal_error(message, EndCode::kIndexWrite);
  }
  if (!file.commit()) cannot_write(index_path, file);

  if (verbosity > 0) {
    if (file_count != 0)
      out.printf("%lld file%s indexed.\n", static_cast<long long>(file_count), plural(file_count));
    else
      out.printf("no files indexed.\n");
    out.printf("%s", running_time_text(static_cast<long long>(std::time(nullptr) - start)).c_str());
    out.printf("Indexing done!\n");
  }
}

}  // namespace kwest
