#include "merge/merge.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/files.h"
#include "core/run_end.h"
#include "core/text.h"
#include "core/word_order.h"
#include "index/file_format.h"
#include "index/reader.h"
#include "index/word_directory.h"
#include "index/word_merge.h"
#include "index/writer.h"
#include "merge/file_table.h"
#include "merge/merge_input.h"
#include "merge/merge_meta_names.h"
#include "merge/merge_text.h"
#include "merge/record_writer.h"
#include "text/unicode_words.h"

namespace kwest {
namespace {

[[noreturn]] void cannot_write(const std::string& path, const IndexFileWriter& file) {
  fatal_error(with_reason("Couldn't write the merged index file \"" + path + "\".", file.error()));
}

// Every input holds two files open while the merge reads it, and a third
// for its stored text, so a merge of a few hundred inputs needs more than the
// usual soft limit of open files (1024): it is raised towards the hard limit,
// the system's real bound, as far as the inputs need.
void allow_open_files(size_t inputs) { open_file_room(inputs * 3); }

// The inputs open side by side, with what each contributes.
struct OpenInputs {
  std::vector<std::unique_ptr<MergeInput>> inputs;
  std::vector<int> counts;                 // files by each input's header
  std::vector<MergeMetaNames> meta_names;  // each input's section
  bool stemmed = true;                     // every input was stemmed
};

// Opens every input in order and reads its header values, stop words and
// meta names.
OpenInputs open_inputs(const MergeContext& context, const std::vector<std::string>& paths) {
  OpenInputs open;
  allow_open_files(paths.size());
  for (const std::string& path : paths) {
    open.inputs.push_back(std::make_unique<MergeInput>(path));
    IndexReader& reader = open.inputs.back()->reader();
    open.stemmed = open.stemmed && reader.read_stemming_flag() != 0;
  }
  for (const auto& input : open.inputs) {
    IndexReader& reader = input->reader();
    reader.read_offsets_table();
    // The file offsets, checked when the input was opened, count its files
    // without a walk over the list; registering the files then checks that
    // each entry lies where its offset says.
    open.counts.push_back(reader.checked_file_offset_count());
    reader.read_stop_words(context.stop_words);
    open.meta_names.push_back(read_merge_meta_names(reader));
  }
  return open;
}

// Indexes whose words were cut or folded by different rules cannot be
// searched as one, so they are not merged; the merged index keeps the inputs'
// text mode through its meta names.
void check_text_modes(const std::vector<std::string>& paths, const OpenInputs& open) {
  auto entry_of = [](const MergeMetaNames& names) {
    for (const MergeMetaName& name : names.entries())
      if (is_profile_entry(name.name)) return name.name;
    return std::string();
  };
  const std::string first = entry_of(open.meta_names[0]);
  for (size_t i = 1; i < open.meta_names.size(); ++i) {
    const std::string entry = entry_of(open.meta_names[i]);
    if (entry == first) continue;
    fatal_error("The index files \"" + paths[0] + "\" (" + describe_profile(profile_from_entry(first)) + ") and \"" +
                paths[i] + "\" (" + describe_profile(profile_from_entry(entry)) +
                ") were made in different text modes and cannot be merged.");
  }
}

// The meta names of a merge of the inputs taken two at a time, the result so
// far with the next input, as each intermediate index would carry them: the
// merged list becomes the context's, and each input gets the map that takes its
// ids through every merge it goes through.
std::vector<MetaIdMap> combine_all_meta_names(MetaNames& result, std::vector<MergeMetaNames>& inputs) {
  std::vector<MetaIdMap> maps(inputs.size());
  combine_meta_names(result, inputs[0], inputs[1]);
  maps[0] = inputs[0].id_map();
  maps[1] = inputs[1].id_map();
  for (size_t next = 2; next < inputs.size(); ++next) {
    // The merged index so far lists its meta names in its own section, from
    // which the next merge reads them back with ids of their own.
    MergeMetaNames so_far = parse_merge_meta_names(meta_names_section(result));
    MetaNames combined;
    combine_meta_names(combined, so_far, inputs[next]);
    const MetaIdMap step = so_far.id_map();
    for (size_t earlier = 0; earlier < next; ++earlier) maps[earlier] = maps[earlier].then(step);
    maps[next] = inputs[next].id_map();
    result = std::move(combined);
  }
  return maps;
}

// What each merge of the chain that the inputs stand for would report: the
// k inputs make k - 1 steps, step s joining the first s inputs with input s.
struct StepFigures {
  std::vector<long long> files;            // files counted, by step
  std::vector<long long> redundant_files;  // by step
  std::vector<long long> redundant_words;  // by step
};

// The order of two inputs' pending records, for WordMerge.
struct PendingOrder {
  const WordOrder& order;
  int operator()(const MergeInput& a, const MergeInput& b) const {
    return order.compare(a.pending.word, b.pending.word);
  }
};

// Joins the sorted record streams of all inputs into one: a word that several
// inputs hold gets one record with their locations in input order. Counts for
// each step the words that the inputs before it already held.
void merge_word_records(std::vector<std::unique_ptr<MergeInput>>& inputs, const WordOrder& order, RecordWriter& writer,
                        std::vector<long long>& redundant_words) {
  std::vector<MergeInput*> sources;
  for (auto& input : inputs) sources.push_back(input.get());
  WordMerge<MergeInput, PendingOrder> merge(std::move(sources), PendingOrder{order});
  std::vector<const std::vector<StoredLocation>*> lists;
  for (const std::vector<size_t>* group = &merge.next(); !group->empty(); group = &merge.next()) {
    lists.clear();
    for (size_t i : *group) lists.push_back(&inputs[i]->pending.locations);
    writer.write(inputs[group->front()]->pending.word, lists);
    for (size_t j = 1; j < group->size(); ++j) ++redundant_words[(*group)[j]];
  }
}

// The progress of one step up to its count of redundant words.
void report_step_start(Output& progress, const StepFigures& figures, size_t step) {
  progress.printf("Counting files... %lld files.\n", figures.files[step]);
  progress.printf("Reading stopwords...");
  progress.printf("\nReading file info...");
  progress.printf("\nMerging words... ");
}

void report_step_end(Output& progress, const StepFigures& figures, size_t step) {
  report_redundant(progress, figures.redundant_words[step], "word");
  progress.printf("\nMerging file info... ");
  report_redundant(progress, figures.redundant_files[step], "file");
  progress.printf("\nDone.\n");
}

// Reads kept lines again through the inputs. An input that no longer reads
// as it did ends the merge with its read error: the files kept so far were
// chosen by what it held before.
class InputLines : public MergeLineSource {
 public:
  explicit InputLines(std::vector<std::unique_ptr<MergeInput>>& inputs) : inputs_(inputs) {}
  bool read_line_at(size_t input, int64_t offset, std::string& line) override {
    return inputs_[input]->read_line_at(offset, line);
  }
  [[noreturn]] void changed(size_t input) override { inputs_[input]->cannot_read(); }

 private:
  std::vector<std::unique_ptr<MergeInput>>& inputs_;
};

// Writes the kept file entries, read again from their inputs, input after
// input in list order, so that every input is read straight through once
// more. The table's entry offsets become those in the output, for the
// section of file offsets.
void write_kept_files(std::vector<std::unique_ptr<MergeInput>>& inputs, MergeFileTable& files,
                      IndexFileWriter& output) {
  std::vector<int64_t>& entries = files.kept_offsets();
  std::string line;
  PropertyList properties;
  output.begin_file_list(entries);
  for (size_t i = 0; i < inputs.size(); ++i) {
    for (size_t index = files.first_kept(i); index < files.first_kept(i + 1); ++index) {
      if (!inputs[i]->read_entry_at(entries[index], line, properties) || !files.bears_kept_path(index, line))
        inputs[i]->cannot_read();
      output.add_file(line, properties);
    }
  }
}

void merge_with_table(const MergeContext& context, const std::vector<std::string>& paths, const std::string& out,
                      MergeFileTable& files) {
  Settings& settings = context.settings;
  Output& progress = context.out;
  const bool verbose = settings.verbosity > 0;
  const size_t k = paths.size();
  const size_t last_step = k - 1;

  OpenInputs open = open_inputs(context, paths);
  check_text_modes(paths, open);
  std::vector<std::unique_ptr<MergeInput>>& inputs = open.inputs;
  settings.use_stemming = open.stemmed;
  const std::vector<MetaIdMap> meta_maps = combine_all_meta_names(context.meta_names, open.meta_names);
  MergedText text(paths, open.inputs, open.counts);
  text.rename_identities(context.meta_names);
  // A merge writes no word directory: the merged index names none of its inputs'.
  rename_companion_entries(context.meta_names, kWordDirectoryEntry, {});

  // The old numbers of all files in one sequence, input after input; a file
  // whose path an earlier file bears takes that file's place.
  StepFigures figures;
  figures.files.assign(k, 0);
  figures.redundant_files.assign(k, 0);
  figures.redundant_words.assign(k, 0);
  InputLines lines(inputs);
  std::vector<int64_t> bases(k);
  long long kept_before = 0;
  int64_t base = 0;
  int64_t all_files = 0;
  for (int count : open.counts) all_files += count;
  files.reserve(all_files);
  for (size_t i = 0; i < k; ++i) {
    bases[i] = base;
    const long long held = inputs[i]->register_files(i, open.counts[i], base, files, lines);
    const long long kept = static_cast<long long>(files.kept_count());
    if (i == 0) {
      kept_before = held;  // the first step also drops the first input's own repeats
    } else {
      figures.files[i] = (i == 1 ? open.counts[0] : kept_before) + static_cast<long long>(open.counts[i]);
      figures.redundant_files[i] = kept_before + held - kept;
      kept_before = kept;
    }
    base += open.counts[i];
  }
  files.end_registering();

  if (verbose) report_step_start(progress, figures, 1);
  IndexFileWriter output;
  if (!output.open(out)) cannot_write(out, output);
  output.begin(settings, 0, static_cast<long long>(files.kept_count()), true);

  for (size_t i = 0; i < k; ++i) inputs[i]->start_records(meta_maps[i], files, bases[i]);
  const IndexFileWriter::Records records = output.begin_records();
  RecordWriter writer(records.file, records.offsets);
  merge_word_records(inputs, WordOrder(settings.word_characters), writer, figures.redundant_words);
  if (verbose) {
    for (size_t step = 1; step < last_step; ++step) {
      report_step_end(progress, figures, step);
      report_step_start(progress, figures, step + 1);
    }
    report_redundant(progress, figures.redundant_words[last_step], "word");
  }

  output.write_stop_words(context.stop_words);
  if (verbose) progress.printf("\nMerging file info... ");
  std::string text_problem;
  if (text.active() && !text.write(out, files, text_problem)) fatal_error(text_problem);
  write_kept_files(inputs, files, output);
  if (verbose) report_redundant(progress, figures.redundant_files[last_step], "file");
  output.write_file_offsets();
  output.write_meta_names(context.meta_names);
  if (text.active() && !text.commit(text_problem)) fatal_error(text_problem);
  if (!output.commit()) cannot_write(out, output);
  for (auto& input : inputs) input->reader().close();
  if (verbose) progress.printf("\nDone.\n");
}

}  // namespace

void merge_index_files(const MergeContext& context, const std::vector<std::string>& paths, const std::string& out,
                       const std::function<uint64_t(std::string_view)>& path_hash) {
  if (path_hash) {
    MergeFileTable files(path_hash);
    merge_with_table(context, paths, out, files);
  } else {
    MergeFileTable files;
    merge_with_table(context, paths, out, files);
  }
}

}  // namespace kwest
