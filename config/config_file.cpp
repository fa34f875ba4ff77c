#include "config/config_file.h"

#include <initializer_list>

#include "core/chars.h"
#include "core/files.h"
#include "core/run_end.h"
#include "core/text.h"

namespace kwest {
namespace {

// The value walk of a directive found anywhere: every value after the first
// occurrence of the directive word.
bool found_anywhere(std::string_view line, std::string_view word, std::string_view& rest) {
  size_t at = find_nocase(line, word);
  if (at == kNotFound) return false;
  rest = line.substr(at + word.size());
  return true;
}

bool yes_value(std::string_view value) { return contains_nocase(value, "yes"); }

// Index files keep meta names and stop words in lines of blank-separated
// entries, and a meta name's property mark follows a double quote. A quoted
// value holding a blank (or, for a name, a double quote) could not be read
// back as itself and would shift the ids of every later name, so such values
// are not taken. Tags cannot name them either: a tag's name ends at a blank
// or a double quote, and a word never holds a blank.
bool has_space(std::string_view value) {
  for (char c : value)
    if (is_space(static_cast<unsigned char>(c))) return true;
  return false;
}
bool storable_meta_name(std::string_view name) { return !has_space(name) && name.find('"') == std::string_view::npos; }

// A directive at the start of a line that sets a text, cut to its capacity.
struct TextDirective {
  const char* word;
  std::string* field;
  size_t capacity;
};

// Sets the text of the first directive in the list that the line begins with.
// False if it begins with none of them.
bool apply_text_directive(std::string_view line, std::initializer_list<TextDirective> directives) {
  std::string value;
  for (const TextDirective& d : directives) {
    if (directive_value(line, d.word, value)) {
      *d.field = value.substr(0, d.capacity);
      return true;
    }
  }
  return false;
}

// Reads the next piece of a line as text reading does: at most kMaxConfigLine
// bytes, up to and including a newline; a carriage return just before a
// newline is dropped and does not count. False at the end of the file.
bool read_config_piece(ByteReader& reader, std::string& line) {
  line.clear();
  while (line.size() < kMaxConfigLine) {
    int c = reader.get();
    if (c < 0) break;
    if (c == '\r' && reader.peek() == '\n') continue;
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

}  // namespace

bool apply_config_line(std::string_view line, ConfigTarget& target, ConfigFlags& flags, bool& added_dir,
                       bool& added_file) {
  Settings& s = target.settings;
  std::string_view rest;

  // 1-3: lists found anywhere.
  if (found_anywhere(line, "IndexDir", rest)) {
    for_each_value(rest, [&](const std::string& v) {
      if (!flags.paths_given) {
        s.index_dirs.push_back(v);
        added_dir = true;
      }
    });
    return true;
  }
  if (found_anywhere(line, "NoContents", rest)) {
    for_each_value(rest, [&](const std::string& v) { s.no_contents.push_back(v); });
    return true;
  }
  if (found_anywhere(line, "IndexFile", rest)) {
    for_each_value(rest, [&](const std::string& v) {
      if (!flags.index_files_given) {
        s.index_files.push_back(v);
        added_file = true;
      }
    });
    return true;
  }

  std::string value;
  // 4-7: numbers at the start.
  if (directive_value(line, "IndexReport", value)) {
    if (!s.verbosity_given) s.verbosity = parse_int(value);
    return true;
  }
  if (directive_value(line, "MinWordLimit", value)) {
    s.min_word_limit = parse_int(value);
    return true;
  }
  if (directive_value(line, "IndexComments", value)) {
    s.index_comments = parse_int(value);
    return true;
  }
  if (directive_value(line, "MaxWordLimit", value)) {
    s.max_word_limit = parse_int(value);
    return true;
  }
  // 8-12: character sets at the start.
  if (apply_text_directive(line, {{"WordCharacters", &s.word_characters, kMaxCharacterSet},
                                  {"BeginCharacters", &s.begin_characters, kMaxCharacterSet},
                                  {"EndCharacters", &s.end_characters, kMaxCharacterSet},
                                  {"IgnoreLastChar", &s.ignore_last_char, kMaxCharacterSet},
                                  {"IgnoreFirstChar", &s.ignore_first_char, kMaxCharacterSet}}))
    return true;
  // 13: replace rules found anywhere; the whole list is checked after each line.
  if (found_anywhere(line, "ReplaceRules", rest)) {
    for_each_value(rest, [&](const std::string& v) { s.replace_rules.push_back(v); });
    if (const std::string* bad = find_illegal_replace_pattern(s.replace_rules, target.regex)) {
      target.out.printf("Illegal regular expression %s\n", bad->c_str());
      throw RunEnd::illegal_pattern();
    }
    return true;
  }
  // 14-20: yes/no and header texts at the start.
  if (directive_value(line, "FollowSymLinks", value)) {
    s.follow_symlinks = yes_value(value);
    return true;
  }
  if (apply_text_directive(line, {{"IndexName", &s.index_name, kMaxHeaderText},
                                  {"IndexDescription", &s.index_description, kMaxHeaderText},
                                  {"IndexPointer", &s.index_pointer, kMaxHeaderText},
                                  {"IndexAdmin", &s.index_admin, kMaxHeaderText}}))
    return true;
  if (directive_value(line, "UseStemming", value)) {
    s.use_stemming = yes_value(value);
    return true;
  }
  if (directive_value(line, "IgnoreTotalWordCountWhenRanking", value)) {
    s.ignore_total_word_count = yes_value(value);
    return true;
  }
  // 21-25: found anywhere.
  if (found_anywhere(line, "MetaNames", rest)) {
    for_each_value(rest, [&](const std::string& v) {
      if (storable_meta_name(v)) target.meta_names.add(v, false);
    });
    return true;
  }
  if (found_anywhere(line, "PropertyNames", rest)) {
    for_each_value(rest, [&](const std::string& v) {
      if (storable_meta_name(v)) target.meta_names.add(v, true);
    });
    return true;
  }
  if (found_anywhere(line, "IgnoreWords", rest)) {
    for_each_value(rest, [&](const std::string& v) {
      if (contains_nocase(v, "KwestDefault"))
        target.stop_words.add_builtin();
      else if (!has_space(v))
        target.stop_words.add(v);
    });
    return true;
  }
  if (found_anywhere(line, "IgnoreLimit", rest)) {
    int index = 0;
    for_each_value(rest, [&](const std::string& v) {
      if (index == 0)
        s.ignore_limit_percent = parse_int(v);
      else if (index == 1)
        s.ignore_limit_count = parse_int(v);
      ++index;
    });
    return true;
  }
  if (found_anywhere(line, "IndexVerbose", rest)) {
    ScannedValue first = next_value(rest);
    s.verbosity = yes_value(first.value) ? kDefaultVerbosity : 0;
    return true;
  }

  return target.source_line && target.source_line(line);
}

bool read_config_file(const std::string& path, ConfigTarget& target, ConfigFlags& flags) {
  ByteReader reader;
  if (!is_regular_file(path) || !reader.open(path))
    fatal_error("Couldn't open the configuration file \"" + path + "\".");

  bool bad = false;
  bool added_dir = false;
  bool added_file = false;
  int line_number = 0;
  std::string line;
  while (read_config_piece(reader, line)) {
    ++line_number;
    if (line[0] == '#' || line == "\n") continue;
    if (!apply_config_line(line, target, flags, added_dir, added_file)) {
      target.out.printf("Bad directive on line #%d: ", line_number);
      target.out.write(line);
      bad = true;
    }
  }
  reader.close();
  if (added_dir) flags.paths_given = true;
  if (added_file) flags.index_files_given = true;
  return bad;
}

}  // namespace kwest
