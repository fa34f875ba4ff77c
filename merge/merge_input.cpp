#include "merge/merge_input.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/run_end.h"
#include "index/integrity.h"

namespace kwest {

MergeInput::MergeInput(const std::string& path) : path_(path) {
  if (!reader_.open(path)) {
    // Past the system's bound of open files no more inputs can be read at once.
    if (errno == EMFILE || errno == ENFILE)
      fatal_error("Couldn't read the index file \"" + path + "\": too many files are open; merge fewer at once.");
    cannot_read();
  }
  if (!reader_.check_format()) fatal_error("\"" + path + "\" has an unknown format.");
  // A damaged input would read as an index with fewer files or words, and
  // the merge would drop the rest without a word.
  // The file list's entries are checked as register_files reads them.
  if (const std::string damage = find_index_damage(reader_, IntegrityDepth::kSections); !damage.empty())
    damaged(damage);
}

void MergeInput::damaged(const std::string& what) const { fatal_error("\"" + path_ + "\" " + what + "."); }

void MergeInput::cannot_read() const { fatal_error("Couldn't read the index file \"" + path_ + "\"."); }

int MergeInput::register_files(size_t number, int count, int64_t base, MergeFileTable& files, MergeLineSource& lines) {
  ByteReader& stream = reader_.stream();
  stream.seek(reader_.offsets()[kFileListSlot]);
  std::string line;
  // Each entry starts where its file offset says and ends with its LF, and
  // the last ends where the file offsets begin (the offsets themselves were
  // checked when the input was opened): anything else is a damaged list.
  reader_.expect_file_offsets(count - 1, static_cast<size_t>(std::max(count, 0)));
  for (int j = 1; j <= count; ++j) {
    const int64_t entry = stream.tell();
    if (entry != reader_.file_offset(j - 1) || !reader_.read_file_entry(line, nullptr) || line.empty() ||
        line.back() != '\n')
      damaged("has a damaged file list");
    files.register_file(number, base + j, line, entry, lines);
  }
  if (stream.tell() != reader_.offsets()[kFileOffsetsSlot]) damaged("has a damaged file list");
  return count;
}

bool MergeInput::read_line_at(int64_t offset, std::string& line) { return reader_.read_line_at(offset, line); }

bool MergeInput::read_entry_at(int64_t offset, std::string& line, PropertyList& properties) {
  reader_.stream().seek(offset);
  if (!reader_.read_file_entry(line, &properties)) return false;
  // The list comes back in the reverse of the block's order; turned back,
  // the merged block keeps the input's order, so the first value of a
  // property that a file holds twice stays the one that searches show.
  std::reverse(properties.begin(), properties.end());
  for (DocProperty& property : properties) property.meta_id = (*meta_ids_)(property.meta_id);
  return true;
}

void MergeInput::start_records(const MetaIdMap& meta_ids, const MergeFileTable& files, int64_t base) {
  reader_.read_offsets_table();
  meta_ids_ = &meta_ids;
  files_ = &files;
  base_ = base;
}

bool MergeInput::advance() {
  // The records end exactly where the stop words begin; a record that
  // stops the reading before is damage.
  const bool at_end = reader_.stream().tell() >= reader_.records_end();
  if (!reader_.read_record_word(pending.word)) {
    if (!at_end) damaged("has damaged word records");
    return false;
  }
  reader_.read_record_locations(pending.locations);
  // Every input's file numbers go through the file table: a later input's
  // files move behind the earlier inputs', and a file that an input lists
  // twice takes the number of its first copy, so records keep pointing at
  // their files when the list closes up.
  for (StoredLocation& location : pending.locations) {
    location.meta_id = (*meta_ids_)(location.meta_id);
    location.file_number = files_->renumber(location.file_number, base_);
  }
  return true;
}

}  // namespace kwest
