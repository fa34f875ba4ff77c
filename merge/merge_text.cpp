/*
 * Carries the inputs' stored texts over to the merged index. Construction collects every input's
 * text and file offsets, and a single input that does not fit leaves the object inactive. Writing
 * then goes through the kept files in merged order, finds each one's list position from its offset
 * and copies the frame at that position. The commit is a separate last step, to follow a
 * successful write.
 */
#include "merge/merge_text.h"

#include <algorithm>

#include "index/reader.h"
#include "merge/file_table.h"
#include "merge/merge_input.h"

namespace kwest {

MergedText::MergedText(const std::vector<std::string>& paths, const std::vector<std::unique_ptr<MergeInput>>& indexes,
                       const std::vector<int>& counts) {
  // Collected in a local list, so that an early return leaves inputs_ empty and active() false.
  std::vector<std::unique_ptr<Input>> inputs;
  for (size_t i = 0; i < paths.size(); ++i) {
    // The merge's own reader of the input: the file offsets it decodes here
    // are those the registering of its files looks up.
    IndexReader& index = indexes[i]->reader();
    index.read_offsets_table();
    MetaNames names;
    index.read_meta_names(names);
    const std::string identity = companion_identity_in(names, kStoredTextEntry);
    if (identity.empty()) return;
    auto input = std::make_unique<Input>();
    // Frames are found by list position, so a text with another number of documents could pair
    // files with the wrong frames.
    if (!input->text.open(stored_text_path(paths[i]), identity) || input->text.documents() != counts[i]) return;
    index.read_file_offsets();
    input->entry_offsets = index.all_file_offsets();
    if (static_cast<int>(input->entry_offsets.size()) != counts[i]) return;
    inputs.push_back(std::move(input));
  }
  inputs_ = std::move(inputs);
  identity_ = new_companion_identity();
}

MergedText::~MergedText() = default;

void MergedText::rename_identities(MetaNames& names) const {
  rename_companion_entries(names, kStoredTextEntry, active() ? identity_ : std::string());
}

bool MergedText::write(const std::string& out, MergeFileTable& files, std::string& message) {
  out_ = stored_text_path(out);
  if (!writer_.open(out_, identity_)) {
    message = "Couldn't write the stored text \"" + out_ + "\".";
    return false;
  }
  const std::vector<int64_t>& kept = files.kept_offsets();
  for (size_t i = 0; i < inputs_.size(); ++i) {
    const Input& input = *inputs_[i];
    for (size_t index = files.first_kept(i); index < files.first_kept(i + 1); ++index) {
      // The binary search relies on offsets that ascend with list position. With offsets 100, 150,
      // 210, a kept offset of 210 gives frame 2.
      const auto at = std::lower_bound(input.entry_offsets.begin(), input.entry_offsets.end(), kept[index]);
      std::optional<std::string> frame;
      if (at != input.entry_offsets.end() && *at == kept[index])
        frame = input.text.frame(at - input.entry_offsets.begin());
      // A damaged frame costs that document its text, not the merge.
      writer_.add_frame(frame ? *frame : std::string());
    }
  }
  if (writer_.failed()) {
    message = "Couldn't write the stored text \"" + out_ + "\".";
    return false;
  }
  return true;
}

bool MergedText::commit(std::string& message) {
  if (writer_.commit()) return true;
  message = "Couldn't write the stored text \"" + out_ + "\".";
  return false;
}

}  // namespace kwest
