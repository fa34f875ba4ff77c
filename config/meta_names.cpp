/*
 * Entries stay in a vector in id order, and a map leads from each name to its position there, so
 * both must grow together; add folds the name before its lookup, while append and the lookups take
 * it as given.
 */
#include "config/meta_names.h"

#include "core/text.h"

namespace kwest {

MetaNameEntry& MetaNames::append(std::string name, bool is_property, bool property_only) {
  MetaNameEntry entry;
  entry.name = std::move(name);
  entry.id = last_id_ = next_meta_id(last_id_);
  entry.is_property = is_property;
  entry.property_only = property_only;
  // Comes before the push_back and the move: the size is still the position that the entry will
  // take, and its name is still whole.
  by_name_.emplace(entry.name, entries_.size());
  entries_.push_back(std::move(entry));
  return entries_.back();
}

const MetaNameEntry& MetaNames::add(std::string_view name, bool is_property) {
  std::string folded = fold_text(name);
  if (MetaNameEntry* found = find_mutable(folded)) {
    if (is_property)
      found->is_property = true;
    else if (found->is_property)
      found->property_only = false;
    return *found;
  }
  return append(std::move(folded), is_property, is_property);
}

const MetaNameEntry* MetaNames::find(std::string_view name) const {
  auto it = by_name_.find(std::string(name));
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

MetaNameEntry* MetaNames::find_mutable(std::string_view name) {
  auto it = by_name_.find(std::string(name));
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

}  // namespace kwest
