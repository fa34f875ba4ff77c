#include <string>
#include <vector>

#include "core/run_end.h"
#include "driver/driver.h"
#include "driver/engine.h"
#include "driver/modes.h"
#include "merge/merge.h"
#include "merge/temp_files.h"

namespace kwest {

void run_merge_mode(Engine& engine, const CommandLine& command) {
  Settings& s = engine.settings;
  if (s.index_files.empty()) fatal_error("Specify index files and an output file.", EndCode::kMergeNames);
  if (command.read_config_index) read_config_files(engine, command);
  if (s.index_files.size() < 3) fatal_error("Specify index files and an output file.", EndCode::kMergeNames);

  // k inputs take k - 1 merges: each step merges the result so far with the
  // next input, into the two intermediate files in turn and, at the last
  // step, into the output.
  const std::vector<std::string> inputs(s.index_files.begin(), s.index_files.end() - 1);
  const std::string output = s.index_files.back();
  MergeTempFiles intermediate;
  const MergeContext context = engine.merge_context();
  std::string so_far = inputs[0];
  for (size_t step = 1; step < inputs.size(); ++step) {
    const bool last = step + 1 == inputs.size();
    const std::string target = last ? output : intermediate.path(step % 2 == 1 ? 0 : 1);
    merge_indexes(context, so_far, inputs[step], target);
    so_far = target;
  }
}

}  // namespace kwest
