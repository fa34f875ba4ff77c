#include "sources/fs_source.h"

#include "core/run_end.h"

namespace kwest {

void fs_index_path(Engine&, const std::string&) { fatal_error("Indexing the file system is not available in this build."); }

}  // namespace kwest

namespace kwest {

bool suffix_in_list(std::string_view, const std::vector<std::string>& list) { return list.empty(); }
bool has_html_suffix(std::string_view) { return false; }

}  // namespace kwest
