// The meta names of one merge input, as its meta names section lists them,
// with the ids that its word records and property blocks carry and the ids
// that the merged index gives them. Both sides count 2, 3, 4, ... and skip
// every multiple of 128, which a word record could not store.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/meta_names.h"

namespace kwest {

class IndexReader;

struct MergeMetaName {
  std::string name;   // folded to lower case
  int input_id = 0;   // the id in the input index
  int merged_id = 0;  // the id in the merged index, 0 until combined
  bool is_property = false;
  bool property_only = false;
};

// The merged id of every input id of one input (and, composed, of an input
// merged more than once over). Ids that no entry has stay as they are.
class MetaIdMap {
 public:
  MetaIdMap() = default;
  int operator()(int id) const {
    return id >= 0 && static_cast<size_t>(id) < ids_.size() ? ids_[static_cast<size_t>(id)] : id;
  }
  // Sets the merged id of one input id.
  void set(int input_id, int merged_id);
  // This map followed by `next`.
  MetaIdMap then(const MetaIdMap& next) const;

 private:
  std::vector<int> ids_;  // by input id; identity past the end
};

class MergeMetaNames {
 public:
  // Appends an entry with the next input id. Repeated names get an entry each.
  void append(std::string name, bool is_property, bool property_only);
  // The merged id of an input id; an id that no entry has stays as it is.
  int merged_id(int input_id) const;

  std::vector<MergeMetaName>& entries() { return entries_; }
  const std::vector<MergeMetaName>& entries() const { return entries_; }
  // Makes merged_id() answer from the entries' current merged ids.
  void index_merged_ids();
  // The entries' input ids with their merged ids, once combined.
  MetaIdMap id_map() const;

 private:
  std::vector<MergeMetaName> entries_;
  std::unordered_map<int, int> merged_of_input_;
  int last_id_ = 1;
};

// Reads the meta names section of an input whose offsets table has been read.
// Each white-space separated entry may end in '"' and a number: 1 marks a
// property only, any other number above 0 a property that is also a meta name.
MergeMetaNames read_merge_meta_names(IndexReader& input);

// Reads a meta names section (the text up to its LF) into a list of entries.
MergeMetaNames parse_merge_meta_names(std::string_view section);

// Rebuilds the merged list from the entries of both inputs, first before
// second, and gives every input entry its merged id. A name that either input
// declares a meta name stays one; a property in either input stays a property.
void combine_meta_names(MetaNames& merged, MergeMetaNames& first, MergeMetaNames& second);

}  // namespace kwest
