// The stored text of a merge: when every input has its stored text (see
// index/stored_text.h), the merged index gets one too, the kept files' texts
// copied in the merged list's order under a new identity. Otherwise the
// merged index names none. Either way the inputs' identity entries, which
// the meta names of the merge would carry along, are given names that name
// no text, so that the merged index never claims an input's text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/meta_names.h"
#include "index/stored_text.h"

namespace kwest {

class MergeFileTable;
class MergeInput;

class MergedText {
 public:
  // Opens the inputs' stored texts: all of them, or none is used. The
  // inputs are the merge's, open and checked, at `paths`; counts: each
  // input's number of files.
  MergedText(const std::vector<std::string>& paths, const std::vector<std::unique_ptr<MergeInput>>& indexes,
             const std::vector<int>& counts);
  ~MergedText();
  bool active() const { return !inputs_.empty(); }

  // The merged meta names with every identity entry renamed (the first one
  // to the merged text's identity when active), ids unchanged.
  void rename_identities(MetaNames& names) const;

  // Writes the merged text beside `out`: the kept files of each input in
  // turn. REQUIRES: active(), and the table's kept offsets are still the
  // inputs' own (before the merge writes the file list). False with message.
  bool write(const std::string& out, MergeFileTable& files, std::string& message);
  // Renames the written text over its target.
  bool commit(std::string& message);

 private:
  struct Input {
    StoredTextReader text;
    std::vector<int64_t> entry_offsets;  // by list position: where its file line begins
  };
  std::vector<std::unique_ptr<Input>> inputs_;
  std::string identity_;
  StoredTextWriter writer_;
  std::string out_;
};

}  // namespace kwest
