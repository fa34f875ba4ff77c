// MetaNames is the run's list of meta names and property names, each with its
// id. Id 1 stands for text under no meta name; ids from 2 are given out in the
// order in which names are first seen, by one counter for the whole run.
// Ids never fall on a multiple of 128: a word record could not store them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kwest {

// The meta-name entry by which an index of the unicode text mode records
// its mode begins with this; no configured name may.
inline constexpr std::string_view kTextModeEntryStart = "(text-mode:";

// The meta id of text under no meta name; also what a lookup of a name that
// is not in the list gives.
constexpr int kNoMetaName = 1;

// The meta name id that follows last_id: the next number, stepping over a
// multiple of 128.
inline int next_meta_id(int last_id) {
  const int id = last_id + 1;
  return id % 128 == 0 ? id + 1 : id;
}

struct MetaNameEntry {
  std::string name;  // folded to lower case
  int id = 0;
  bool is_property = false;    // named by PropertyNames
  bool property_only = false;  // a property that no MetaNames named
};

class MetaNames {
 public:
  // Adds a name (folded to lower case first) or updates the entry that has it:
  // a property request marks it a property; a meta-name request clears
  // property_only of a property. Returns the entry.
  const MetaNameEntry& add(std::string_view name, bool is_property);

  // The entry with exactly this name (no folding), or nullptr.
  const MetaNameEntry* find(std::string_view name) const;

  // Appends an entry with the next id and the given flags (the merge rebuilds
  // the list this way). The name must not be in the list yet.
  MetaNameEntry& append(std::string name, bool is_property, bool property_only);
  MetaNameEntry* find_mutable(std::string_view name);

  const std::vector<MetaNameEntry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<MetaNameEntry> entries_;
  std::unordered_map<std::string, size_t> by_name_;
  int last_id_ = kNoMetaName;
};

}  // namespace kwest
