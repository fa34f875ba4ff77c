#include "index/store.h"

namespace kwest {

void IndexStore::add_word_location(std::string_view, int32_t, int32_t, int32_t, int32_t) {}
FileEntry& IndexStore::add_file_entry(std::string_view path, std::string_view title, int64_t size) {
  files_.push_back(FileEntry{std::string(path), std::string(title), size, {}});
  return files_.back();
}
int32_t IndexStore::next_file_number() {
  ++last_file_number_;
  if (last_file_number_ % 128 == 0) ++last_file_number_;
  return last_file_number_;
}
void IndexStore::set_file_word_count(int32_t file_number, int32_t count) { file_word_counts_[file_number] = count; }
int32_t IndexStore::file_word_count(int32_t file_number) const {
  auto it = file_word_counts_.find(file_number);
  return it == file_word_counts_.end() ? 0 : it->second;
}
std::vector<const WordNode*> IndexStore::sorted_nodes(const WordOrder&) const { return {}; }
int32_t compute_rank(int32_t, int32_t, int32_t, int32_t, bool) { return 1; }

}  // namespace kwest
