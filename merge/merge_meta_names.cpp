/*
 * Gives the meta names of each merge input their ids in the merged index. A section's text is cut
 * into entries that take input ids in the order they stand; combining looks each name up in the
 * merged list and notes the id found or made in the entry. Lookups by input id answer from an
 * index over the entries, so merged ids take effect only once that index is rebuilt, and a map is
 * to be taken after combining.
 */
#include "merge/merge_meta_names.h"

#include <algorithm>

#include "core/chars.h"
#include "core/text.h"
#include "index/reader.h"

namespace kwest {

void MergeMetaNames::append(std::string name, bool is_property, bool property_only) {
  MergeMetaName entry;
  entry.name = std::move(name);
  // The id follows from the position alone, so a repeated name still uses one up; after 127 comes
  // 129.
  entry.input_id = last_id_ = next_meta_id(last_id_);
  entry.is_property = is_property;
  entry.property_only = property_only;
  entries_.push_back(std::move(entry));
}

void MergeMetaNames::index_merged_ids() {
  // emplace keeps a value already present, so without the clear a second combining would leave old
  // ids in force.
  merged_of_input_.clear();
  for (const MergeMetaName& entry : entries_) merged_of_input_.emplace(entry.input_id, entry.merged_id);
}

// Gaps below the id map to themselves: set(4, 2) on an empty map stores 0, 1, 2, 3, 2.
void MetaIdMap::set(int input_id, int merged_id) {
  if (input_id < 0) return;
  const size_t at = static_cast<size_t>(input_id);
  while (ids_.size() <= at) ids_.push_back(static_cast<int>(ids_.size()));
  ids_[at] = merged_id;
}

MetaIdMap MetaIdMap::then(const MetaIdMap& next) const {
  MetaIdMap composed;
  // Either map may change ids past the other's end, hence the larger size. With 3 to 2 here and 2
  // to 5 in next, 3 becomes 5.
  const size_t size = std::max(ids_.size(), next.ids_.size());
  composed.ids_.resize(size);
  for (size_t id = 0; id < size; ++id) composed.ids_[id] = next((*this)(static_cast<int>(id)));
  return composed;
}

MetaIdMap MergeMetaNames::id_map() const {
  MetaIdMap map;
  for (const MergeMetaName& entry : entries_) map.set(entry.input_id, merged_id(entry.input_id));
  return map;
}

int MergeMetaNames::merged_id(int input_id) const {
  auto it = merged_of_input_.find(input_id);
  return it == merged_of_input_.end() || it->second == 0 ? input_id : it->second;
}

namespace {

void add_section_entry(MergeMetaNames& names, std::string& entry) {
  int mark = 0;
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

MergeMetaNames parse_merge_meta_names(std::string_view section) {
  MergeMetaNames names;
  std::string entry;
  for (char ch : section) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\n') break;
    if (is_space(c)) {
      if (!entry.empty()) add_section_entry(names, entry);
    } else {
      entry.push_back(ch);
    }
  }
  if (!entry.empty()) add_section_entry(names, entry);
  return names;
}

MergeMetaNames read_merge_meta_names(IndexReader& input) {
  // A slot of 0 means the section is missing (no section begins at offset 0).
  if (input.offsets()[kMetaNamesSlot] == 0) return MergeMetaNames();
  ByteReader& stream = input.stream();
  stream.seek(input.offsets()[kMetaNamesSlot]);
  std::string section;
  for (int c = stream.get(); c >= 0 && c != '\n'; c = stream.get()) section.push_back(static_cast<char>(c));
  return parse_merge_meta_names(section);
}

void combine_meta_names(MetaNames& merged, MergeMetaNames& first, MergeMetaNames& second) {
  merged = MetaNames();
  for (MergeMetaNames* input : {&first, &second}) {
    for (MergeMetaName& entry : input->entries()) {
      // If first lists a, b and second b, a, the second's ids 2 and 3 become 3 and 2.
      if (MetaNameEntry* found = merged.find_mutable(entry.name)) {
        if (entry.is_property) found->is_property = true;
        if (!entry.property_only) found->property_only = false;
        entry.merged_id = found->id;
      } else {
        entry.merged_id = merged.append(entry.name, entry.is_property, entry.property_only).id;
      }
    }
    input->index_merged_ids();
  }
}

}  // namespace kwest
