// The configuration file reader: line-oriented directives, '#' comments, and
// the lines that no core directive takes offered to the selected document
// source. The core directives form one table in matching order.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "config/directive_table.h"
#include "config/meta_names.h"
#include "config/replace_rules.h"
#include "config/settings.h"
#include "config/stop_words.h"
#include "core/output.h"

namespace kwest {

// Configuration lines are read in pieces of at most this many bytes.
constexpr size_t kMaxConfigLine = 1999;

struct ConfigTarget {
  Settings& settings;
  MetaNames& meta_names;
  StopWordTable& stop_words;
  RegexCache& regex;
  Output& out;  // "Bad directive" and "Illegal regular expression" lines
  // Offers a line that no core directive took to the selected document
  // source; true when the source took it.
  std::function<bool(std::string_view)> source_line;
};

// Carried from file to file: once a file (or the command line) gave paths to
// index or index files, later files' IndexDir or IndexFile values are ignored.
struct ConfigFlags {
  bool paths_given = false;
  bool index_files_given = false;
};

// What one line of a configuration file may change: the run's tables, the
// flags carried from file to file, and whether this file added IndexDir or
// IndexFile values (which sets the flags once the file is read).
struct ConfigLineContext {
  ConfigTarget& target;
  ConfigFlags& flags;
  bool& added_dir;
  bool& added_file;
};

// The core directives in matching order. A line that none of them takes is
// offered to the document source.
std::span<const Directive<ConfigLineContext>> config_directives();

// Reads one configuration file. Returns true when at least one line was a bad
// directive (each one reported on the output as it is met). Ends the run with
// a fatal error when the file cannot be opened, and after its message when a
// replace pattern is illegal.
bool read_config_file(const std::string& path, ConfigTarget& target, ConfigFlags& flags);

// Applies one line (without comment handling) to the settings; true when a
// core directive or the document source took it. Exposed for tests.
bool apply_config_line(std::string_view line, ConfigTarget& target, ConfigFlags& flags, bool& added_dir,
                       bool& added_file);

}  // namespace kwest
