#include "core/run_end.h"
#include "driver/engine.h"
#include "driver/modes.h"
#include "index/integrity.h"
#include "index/reader.h"
#include "index/stored_text.h"

namespace kwest {
namespace {

// The stored text that the index names, when it names one: where it is, and
// whether it is there whole and of this index.
void decode_stored_text(const std::string& name, Output& out) {
  IndexReader index;
  if (!index.open(name) || !index.check_format()) return;
  index.read_offsets_table();
  MetaNames names;
  index.read_meta_names(names);
  const std::string identity = companion_identity_in(names, kStoredTextEntry);
  if (identity.empty()) return;
  const std::string path = stored_text_path(name);
  StoredTextReader text;
  if (text.open(path, identity) && text.documents() == index.checked_file_offset_count()) {
    out.printf("Stored text: \"%s\", %lld documents\n", path.c_str(), static_cast<long long>(text.documents()));
  } else {
    out.printf("Stored text: \"%s\" is missing, damaged or of another index\n", path.c_str());
  }
}

}  // namespace

void run_decode_mode(Engine& engine, const CommandLine&) {
  if (engine.settings.index_files.empty()) fatal_error("Specify the index file to decode.", EndCode::kNoDecodeFile);
  for (const std::string& name : engine.settings.index_files) {
    IndexReader index;
    if (!index.open(name)) fatal_error("Couldn't open the index file \"" + name + "\".", EndCode::kDecodeOpen);
    if (!index.check_format()) fatal_error("\"" + name + "\" has an unknown format.", EndCode::kDecodeFormat);
    decode_index(index, engine.out, engine.settings.verbosity);
    decode_stored_text(name, engine.out);
    engine.out.put('\n');
    // What could be read is printed; a damaged file still ends the run with
    // an error, so that a script does not take the listing for the index.
    if (const std::string damage = find_index_damage(index, IntegrityDepth::kRecords); !damage.empty())
      fatal_error("\"" + name + "\" " + damage + ".");
    index.close();
  }
}

}  // namespace kwest
