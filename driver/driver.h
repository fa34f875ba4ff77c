// The driver runs one kwestix command: it parses the arguments, reads the
// configuration files in the modes that read them, and runs one mode.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "search/search_results.h"

namespace kwest {

struct Engine;

// Runs one command (arguments without the program name) to its end: returns
// how the search ended in search mode, nothing in the other modes (a program
// exits 0 either way). Every other ending unwinds as RunEnd.
std::optional<SearchEnd> run_command(Engine& engine, const std::vector<std::string>& args);

// Reads every file of the configuration list, in order, carrying the facts
// that paths or index files were given from file to file. A file with bad
// directives ends a program's run with status 1; the library goes on.
void read_config_files(Engine& engine, const CommandLine& command);

// "Running time: ...\n" for the elapsed whole seconds.
std::string running_time_text(long long seconds);

}  // namespace kwest
