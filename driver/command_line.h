// The command line of kwestix: every option with its value rules, and the
// choice of the run mode. The REXX library parses its command strings with the
// same rules and the few differences its host asks for.
#pragma once

#include <string>
#include <vector>

namespace kwest {

struct Engine;

enum class RunMode { kDecode, kIndex, kMerge, kSearch, kListWalk, kJoin };

// What the command line asked for beyond the settings it changed.
struct CommandLine {
  bool index_given = false;         // -i or -c
  bool merge_given = false;         // -M
  bool decode_given = false;        // -D
  bool read_config_index = false;   // -c: index and merge modes read the configuration list
  bool read_config_search = false;  // -C: search mode reads it
  bool paths_given = false;         // the IndexDir list was not empty after parsing
  bool index_files_given = false;   // the index file list was not empty after parsing
  bool stored_text = false;         // -P: phrases and relevance from the indexes' stored text
  // The options of sharded builds, which only the program takes:
  bool list_walk = false;                // --list-walk: list the files an index run would parse
  std::string files_from;                // --files-from LIST: index these files, not the walk
  std::string shard_out;                 // --shard FILE: write a shard file, not an index file
  bool join_given = false;               // --join: write the index of shard files
  std::vector<std::string> shard_files;  // the shard files, in walk order
};

// Limits of the driver's own buffers: longer values are cut (the query as a
// whole to the query language's kMaxQuery).
constexpr size_t kMaxQueryWord = 999;
constexpr size_t kMaxOptionValue = 1999;
constexpr size_t kMaxProperties = 50;

// Parses the arguments (without the program name) into the engine's settings.
// Ends the run (RunEnd) for the usage text, -V, --help and --version in the
// program, for fatal option errors, and for arguments the library cannot run.
CommandLine parse_command_line(Engine& engine, const std::vector<std::string>& args);

RunMode choose_mode(const CommandLine& command);

// Prints the usage text to the engine's output.
void print_usage(Engine& engine);

}  // namespace kwest
