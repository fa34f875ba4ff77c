// The four run modes of the driver. Each runs to completion or unwinds as
// RunEnd; the search reports its own endings in its output.
#pragma once

#include "driver/command_line.h"
#include "search/search_results.h"

namespace kwest {

struct Engine;

void run_index_mode(Engine& engine, const CommandLine& command);
void run_merge_mode(Engine& engine, const CommandLine& command);
void run_decode_mode(Engine& engine, const CommandLine& command);

// Returns how the search ended; every ending prints its own lines.
SearchEnd run_search_mode(Engine& engine, const CommandLine& command);

}  // namespace kwest
