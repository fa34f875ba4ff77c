// The four run modes of the driver. Each runs to completion or unwinds as
// RunEnd; the search reports its own endings in its output.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "search/search_results.h"

namespace kwest {

struct Engine;
class StoredTextWriter;
class WordSpill;

void run_index_mode(Engine& engine, const CommandLine& command);
void run_merge_mode(Engine& engine, const CommandLine& command);
void run_decode_mode(Engine& engine, const CommandLine& command);
// The two halves of a sharded build and its walk (driver/shard_modes.cpp):
// the list of the files an index run would parse, and the join of the shard
// files that index runs with --shard wrote.
void run_list_walk_mode(Engine& engine, const CommandLine& command);
void run_join_mode(Engine& engine, const CommandLine& command);

// The stored text of the run's documents, when it keeps one: its writer (an
// index run) or the stored texts of its shards in walk order (a join), and
// the identity that the index records for it.
struct RunText {
  StoredTextWriter* writer = nullptr;
  const std::vector<std::string>* pieces = nullptr;
  std::string identity;
};
// The writing step of an index run, over the store's words and those the
// spill holds: the very common words removed, the index file written and put
// in place. start: when the run began, for its running time.
void write_index_of_run(Engine& engine, WordSpill& spill, const std::string& index_path, std::time_t start,
                        const RunText& text = RunText{});
// The settings of an index run, and so of a join, which must read its
// configuration as the index run does: the configuration files read, the
// index file defaulted, the verbosity clamped, the text mode checked and its
// stop words made.
void prepare_index_settings(Engine& engine, const CommandLine& command);
// What a shard file records of the program and the configuration files, so
// that a join takes only shards that were parsed as its own run would parse.
std::string build_identity(const Engine& engine);
// The paths listed by --files-from, in their order.
std::vector<std::string> read_listed_files(const std::string& list);

// Returns how the search ended; every ending prints its own lines.
SearchEnd run_search_mode(Engine& engine, const CommandLine& command);

}  // namespace kwest
