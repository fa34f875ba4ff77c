#include <string>
#include <vector>

#include "core/files.h"
#include "core/run_end.h"
#include "driver/driver.h"
#include "driver/engine.h"
#include "driver/modes.h"
#include "merge/merge.h"

namespace kwest {

void run_merge_mode(Engine& engine, const CommandLine& command) {
  Settings& s = engine.settings;
  if (s.index_files.empty()) fatal_error("Specify index files and an output file.", EndCode::kMergeNames);
  if (command.read_config_index) read_config_files(engine, command);
  if (s.index_files.size() < 3) fatal_error("Specify index files and an output file.", EndCode::kMergeNames);
  remove_abandoned_temporaries(s.index_files.back());

  // All inputs are merged in one pass, with the result of merging them two
  // at a time in list order.
  const std::vector<std::string> inputs(s.index_files.begin(), s.index_files.end() - 1);
  const MergeContext context = engine.merge_context();
  merge_index_files(context, inputs, s.index_files.back());
}

}  // namespace kwest
