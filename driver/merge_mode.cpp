#include "core/run_end.h"
#include "driver/driver.h"
#include "driver/engine.h"
#include "driver/modes.h"

namespace kwest {

void run_merge_mode(Engine& engine, const CommandLine& command) {
  Settings& s = engine.settings;
  if (s.index_files.empty()) fatal_error("Specify index files and an output file.", EndCode::kMergeNames);
  if (command.read_config_index) read_config_files(engine, command);
  if (s.index_files.size() < 3) fatal_error("Specify index files and an output file.", EndCode::kMergeNames);
  fatal_error("Merging index files is not available in this build.");
}

}  // namespace kwest
