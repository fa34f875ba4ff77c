#include "core/run_end.h"
#include "driver/engine.h"
#include "driver/modes.h"

namespace kwest {

void run_decode_mode(Engine& engine, const CommandLine&) {
  if (engine.settings.index_files.empty())
    fatal_error("Specify the index file to decode.", EndCode::kNoDecodeFile);
  fatal_error("Decoding index files is not available in this build.");
}

}  // namespace kwest
