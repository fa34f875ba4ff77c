#include "core/run_end.h"
#include "driver/engine.h"
#include "driver/modes.h"
#include "index/integrity.h"
#include "index/reader.h"

namespace kwest {

void run_decode_mode(Engine& engine, const CommandLine&) {
  if (engine.settings.index_files.empty()) fatal_error("Specify the index file to decode.", EndCode::kNoDecodeFile);
  for (const std::string& name : engine.settings.index_files) {
    IndexReader index;
    if (!index.open(name)) fatal_error("Couldn't open the index file \"" + name + "\".", EndCode::kDecodeOpen);
    if (!index.check_format()) fatal_error("\"" + name + "\" has an unknown format.", EndCode::kDecodeFormat);
    decode_index(index, engine.out, engine.settings.verbosity);
    engine.out.put('\n');
    // What could be read is printed; a damaged file still ends the run with
    // an error, so that a script does not take the listing for the index.
    if (const std::string damage = find_index_damage(index, IntegrityDepth::kRecords); !damage.empty())
      fatal_error("\"" + name + "\" " + damage + ".");
    index.close();
  }
}

}  // namespace kwest
