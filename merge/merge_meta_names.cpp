/*
 * Parses an input's meta names section into entries numbered by their order, then matches both
 * inputs' entries by name to give each a merged id. Both sections must be read before combining,
 * which also fills the lookup behind merged_id(). Until then merged_id() returns its argument
 * unchanged, so records and properties can be translated only afterwards.
 */
#include "merge/merge_meta_names.h"

#include "core/chars.h"
#include "core/text.h"
#include "index/reader.h"

namespace kwest {

void MergeMetaNames::append(std::string name, bool is_property, bool property_only) {
  MergeMetaName entry;
  entry.name = std::move(name);
  // The section's text carries no ids, so position alone decides them: leaving out one entry would
  // shift the id of each later one.
  entry.input_id = last_id_ = next_meta_id(last_id_);
  entry.is_property = is_property;
  entry.property_only = property_only;
  entries_.push_back(std::move(entry));
}

void MergeMetaNames::index_merged_ids() {
  merged_of_input_.clear();
  for (const MergeMetaName& entry : entries_) merged_of_input_.emplace(entry.input_id, entry.merged_id);
}

int MergeMetaNames::merged_id(int input_id) const {
  auto it = merged_of_input_.find(input_id);
  return it == merged_of_input_.end() || it->second == 0 ? input_id : it->second;
}

namespace {

void add_section_entry(MergeMetaNames& names, std::string& entry) {
  int mark = 0;
  // The last quote counts, so a"b"1 gives the name a"b and mark 1.
  size_t quote = entry.rfind('"');
  if (quote != std::string::npos) {
    mark = parse_int(std::string_view(entry).substr(quote + 1));
    entry.resize(quote);
  }
  fold_in_place(entry);
  names.append(std::move(entry), mark > 0, mark == 1);
  entry.clear();
}

}  // namespace

MergeMetaNames read_merge_meta_names(IndexReader& input) {
  MergeMetaNames names;
  // A slot of 0 means the section is missing (no section begins at offset 0).
  if (input.offsets()[kMetaNamesSlot] == 0) return names;
  ByteReader& stream = input.stream();
  stream.seek(input.offsets()[kMetaNamesSlot]);
  std::string entry;
  for (int c = stream.get(); c >= 0 && c != '\n'; c = stream.get()) {
    if (is_space(static_cast<unsigned char>(c))) {
      if (!entry.empty()) add_section_entry(names, entry);
    } else {
      entry.push_back(static_cast<char>(c));
    }
  }
  // The LF ends the loop before the blank test, so the last entry is still pending here.
  if (!entry.empty()) add_section_entry(names, entry);
  return names;
}

void combine_meta_names(MetaNames& merged, MergeMetaNames& first, MergeMetaNames& second) {
  merged = MetaNames();
  for (MergeMetaNames* input : {&first, &second}) {
    for (MergeMetaName& entry : input->entries()) {
      if (MetaNameEntry* found = merged.find_mutable(entry.name)) {
        if (entry.is_property) found->is_property = true;
        if (!entry.property_only) found->property_only = false;
        // A name repeated within one input lands here too: its input ids 2 and 3 then share one
        // merged id.
        entry.merged_id = found->id;
      } else {
        entry.merged_id = merged.append(entry.name, entry.is_property, entry.property_only).id;
      }
    }
    input->index_merged_ids();
  }
}

}  // namespace kwest
