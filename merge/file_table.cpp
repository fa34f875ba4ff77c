#include "merge/file_table.h"

#include "index/reader.h"
#include "index/store.h"

namespace kwest {

std::string_view merge_path_key(std::string_view line) {
  // The line is read from the right: a double quote that a file name holds
  // does not end its path, or all the files of a directory whose names hold
  // one would be taken for one file.
  return split_file_line(line).path;
}

bool MergeFileTable::register_file(int64_t old_number, std::string line, PropertyList properties) {
  if (old_number <= 0) return false;
  if (position_of_old_.size() <= static_cast<size_t>(old_number))
    position_of_old_.resize(static_cast<size_t>(old_number) + 1, 0);
  std::string key(merge_path_key(line));
  auto [it, added] = position_of_path_.try_emplace(std::move(key), static_cast<int64_t>(kept_.size()) + 1);
  position_of_old_[static_cast<size_t>(old_number)] = it->second;
  if (!added) return false;
  kept_.push_back(MergeFile{std::move(line), std::move(properties)});
  return true;
}

int64_t MergeFileTable::new_position(int64_t old_number) const {
  if (old_number > 0 && static_cast<size_t>(old_number) < position_of_old_.size()) {
    int64_t position = position_of_old_[static_cast<size_t>(old_number)];
    if (position != 0) return position;
  }
  return old_number;
}

int32_t MergeFileTable::renumber(int32_t file_number, int64_t base) const {
  return file_number_at(new_position(base + file_number_position(file_number)));
}

}  // namespace kwest
