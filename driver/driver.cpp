/*
 * Carries one command from its arguments to the end of its mode. Parsing comes first, since it
 * fills the settings and the CommandLine that decides the mode. A mode that reads configuration
 * calls back into read_config_files, which works on the same Engine. Only search mode has a result
 * to return.
 */
#include "driver/driver.h"

#include "config/config_file.h"
#include "core/run_end.h"
#include "core/text.h"
#include "driver/data_source.h"
#include "driver/engine.h"
#include "driver/modes.h"

namespace kwest {

void read_config_files(Engine& engine, const CommandLine& command) {
  // The lambda looks up engine.source at each call, so a line goes to the source selected at that
  // moment.
  ConfigTarget target{
      engine.settings,
      engine.meta_names,
      engine.stop_words,
      engine.regex,
      engine.out,
      [&engine](std::string_view line) { return data_sources()[engine.source].parse_config_line(engine, line); }};
  ConfigFlags flags;
  flags.paths_given = command.paths_given;
  flags.index_files_given = command.index_files_given;
  // The list is copied: a configuration file cannot add configuration files.
  const std::vector<std::string> files = engine.settings.config_files;
  for (const std::string& file : files) {
    bool bad = read_config_file(file, target, flags);
    // A program stops at the first bad file, leaving later ones unread.
    if (bad && engine.host == Host::kProgram) throw RunEnd::bad_directives();
  }
}

// For example, 125 splits into 2 minutes and 5 seconds, joined by a comma; 120 omits the seconds,
// 45 omits the minutes.
std::string running_time_text(long long seconds) {
  const long long minutes = seconds / 60;
  const long long rest = seconds % 60;
  std::string text = "Running time: ";
  if (minutes != 0) text += std::to_string(minutes) + " minute" + plural(minutes);
  if (minutes != 0 && rest != 0) text += ", ";
  if (rest != 0) text += std::to_string(rest) + " second" + plural(rest);
  if (minutes == 0 && rest == 0) text += "Less than a second";
  text += ".\n";
  return text;
}

std::optional<SearchEnd> run_command(Engine& engine, const std::vector<std::string>& args) {
  const CommandLine command = parse_command_line(engine, args);
  switch (choose_mode(command)) {
    case RunMode::kDecode:
      run_decode_mode(engine, command);
      return std::nullopt;
    case RunMode::kIndex:
      run_index_mode(engine, command);
      return std::nullopt;
    case RunMode::kMerge:
      run_merge_mode(engine, command);
      return std::nullopt;
    case RunMode::kSearch:
      return run_search_mode(engine, command);
    case RunMode::kListWalk:
      run_list_walk_mode(engine, command);
      return std::nullopt;
    case RunMode::kJoin:
      run_join_mode(engine, command);
      return std::nullopt;
  }
  // Each enumerator returns inside the switch; this covers other values, which an enum class can
  // hold.
  return std::nullopt;
}

}  // namespace kwest
