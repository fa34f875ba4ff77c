#include "sources/fs_source.h"

#include "core/run_end.h"

namespace kwest {

void fs_index_path(Engine&, const std::string&) { fatal_error("Indexing the file system is not available in this build."); }

}  // namespace kwest
