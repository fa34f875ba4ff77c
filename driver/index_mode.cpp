#include "core/run_end.h"
#include "driver/data_source.h"
#include "driver/driver.h"
#include "driver/engine.h"
#include "driver/modes.h"

namespace kwest {

void run_index_mode(Engine& engine, const CommandLine& command) {
  Settings& s = engine.settings;
  engine.out.printf("Indexing Data Source: \"%s\"\n", data_sources()[engine.source].name);
  if (command.read_config_index) read_config_files(engine, command);
  if (s.index_files.empty()) s.index_files.push_back("index.kwestix");
  if (s.index_dirs.empty()) fatal_error("Specify directories or files to index.", EndCode::kNoPaths);
  if (s.verbosity < 0) s.verbosity = 0;
  if (s.verbosity > 4) s.verbosity = 4;
  fatal_error("Writing index files is not available in this build.");
}

}  // namespace kwest
