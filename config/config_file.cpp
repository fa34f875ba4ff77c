#include "config/config_file.h"

#include <string>
#include <vector>

#include "core/chars.h"
#include "core/files.h"
#include "core/run_end.h"
#include "core/text.h"

namespace kwest {
namespace {

// The IgnoreWords value that stands for the built-in stop-word list.
constexpr std::string_view kBuiltinStopListName = "KwestDefault";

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
// Nor is a name that would read as the entry recording an index's text mode.
bool storable_meta_name(std::string_view name) {
  return !has_space(name) && name.find('"') == std::string_view::npos && !starts_nocase(name, kTextModeEntryStart);
}

// The plain directives, one kind of value each, on the settings field they
// change; their defaults are those of the field.
using Line = ConfigLineContext;

template <auto set>
void on_settings(Line& line, std::string_view value) {
  set(line.target.settings, value);
}

template <int Settings::*field>
constexpr DirectiveTarget<Line> number_field{on_settings<set_number<field>>, field_default<field>};
template <std::string Settings::*field, size_t capacity>
constexpr DirectiveTarget<Line> text_field{on_settings<set_text<field, capacity>>, field_default<field>};
template <bool Settings::*field>
constexpr DirectiveTarget<Line> yes_no_field{on_settings<set_yes_no<field>>, field_default<field>};
template <std::vector<std::string> Settings::*field>
constexpr DirectiveTarget<Line> list_field{on_settings<append_values<field>>, field_default<field>};

// IndexDir and IndexFile yield to paths or index files that the command line
// or an earlier file gave; the values are then read but not added.
void add_index_dirs(Line& line, std::string_view values) {
  for_each_value(values, [&](const std::string& v) {
    if (line.flags.paths_given) return;
    line.target.settings.index_dirs.push_back(v);
    line.added_dir = true;
  });
}
void add_index_files(Line& line, std::string_view values) {
  for_each_value(values, [&](const std::string& v) {
    if (line.flags.index_files_given) return;
    line.target.settings.index_files.push_back(v);
    line.added_file = true;
  });
}
std::string index_file_default() { return kDefaultIndexFile; }

// -v on the command line wins over IndexReport (but not over IndexVerbose).
void set_index_report(Line& line, std::string_view value) {
  Settings& s = line.target.settings;
  if (!s.verbosity_given) s.verbosity = parse_int(value);
}

// Rules may span lines, so the whole list is checked after each line.
void add_replace_rules(Line& line, std::string_view values) {
  append_values<&Settings::replace_rules>(line.target.settings, values);
  if (const std::string* bad = find_illegal_replace_pattern(line.target.settings.replace_rules, line.target.regex))
    end_with_illegal_pattern(line.target.out, *bad);
}

void add_meta_names(Line& line, std::string_view values, bool is_property) {
  for_each_value(values, [&](const std::string& v) {
    if (storable_meta_name(v)) line.target.meta_names.add(v, is_property);
  });
}
void add_plain_meta_names(Line& line, std::string_view values) { add_meta_names(line, values, false); }
void add_property_names(Line& line, std::string_view values) { add_meta_names(line, values, true); }

void add_stop_words(Line& line, std::string_view values) {
  for_each_value(values, [&](const std::string& v) {
    if (contains_nocase(v, kBuiltinStopListName))
      line.target.stop_words.add_builtin();
    else if (!has_space(v))
      line.target.stop_words.add(v);
  });
}

// The first value is the percentage, the second the count; more are ignored.
void set_ignore_limit(Line& line, std::string_view values) {
  Settings& s = line.target.settings;
  int index = 0;
  for_each_value(values, [&](const std::string& v) {
    if (index == 0)
      s.ignore_limit_percent = parse_int(v);
    else if (index == 1)
      s.ignore_limit_count = parse_int(v);
    ++index;
  });
}
std::string ignore_limit_default() {
  const Settings s;
  return default_text(s.ignore_limit_percent) + " " + default_text(s.ignore_limit_count);
}

// Only the first value counts, and no value counts as "no".
void set_index_verbose(Line& line, std::string_view values) {
  line.target.settings.verbosity = yes_value(next_value(values).value) ? kDefaultVerbosity : 0;
}

// The first word of a directive's value.
std::string first_word(std::string_view value) {
  size_t start = 0;
  while (start < value.size() && is_space(static_cast<unsigned char>(value[start]))) ++start;
  size_t end = start;
  while (end < value.size() && !is_space(static_cast<unsigned char>(value[end]))) ++end;
  return std::string(value.substr(start, end - start));
}

// TextMode takes bytes or unicode; any other value ends the run, since an
// index cut by the wrong rules would be searched by them too.
void set_text_mode(Line& line, std::string_view value) {
  const std::string mode = first_word(value);
  if (equals_nocase(mode, "unicode"))
    line.target.settings.unicode_text = true;
  else if (equals_nocase(mode, "bytes"))
    line.target.settings.unicode_text = false;
  else
    fatal_error("TextMode takes bytes or unicode, not \"" + mode + "\".");
}
std::string text_mode_default() { return "bytes"; }

// "yes" turns the engine's own stemmer on, as it always has; a word that is
// neither yes nor no names a Snowball language for the unicode mode.
void set_use_stemming(Line& line, std::string_view value) {
  Settings& s = line.target.settings;
  s.use_stemming = yes_value(value);
  std::string language = first_word(value);
  fold_in_place(language);
  s.stemming_language = (s.use_stemming || language == "no") ? std::string() : language;
}

using M = DirectiveMatch;
using V = DirectiveValue;
constexpr size_t kSet = kMaxCharacterSet;
constexpr size_t kHeader = kMaxHeaderText;

// A directive found anywhere takes every line its word occurs in, unless an
// earlier row took the line: "IndexName My IndexFile set" is an IndexFile
// line, "IndexName My MetaNames" an IndexName line.
const Directive<Line> kConfigDirectives[] = {
    {"IndexDir", M::kAnywhere, V::kList, handled_by(add_index_dirs), "files and directories to index"},
    {"NoContents", M::kAnywhere, V::kList, list_field<&Settings::no_contents>, "suffixes of files indexed by title"},
    {"IndexFile", M::kAnywhere, V::kList, handled_by(add_index_files, index_file_default),
     "index files to write or search"},
    {"IndexReport", M::kAtStart, V::kNumber, handled_by(set_index_report, field_default<&Settings::verbosity>),
     "verbosity of index and merge runs, 0 to 4; -v wins"},
    {"MinWordLimit", M::kAtStart, V::kNumber, number_field<&Settings::min_word_limit>, "shortest word indexed"},
    {"IndexComments", M::kAtStart, V::kNumber, number_field<&Settings::index_comments>, "index comments unless 0"},
    {"MaxWordLimit", M::kAtStart, V::kNumber, number_field<&Settings::max_word_limit>, "longest word indexed"},
    {"WordCharacters", M::kAtStart, V::kText, text_field<&Settings::word_characters, kSet>,
     "bytes that make up words, in the order of the index"},
    {"BeginCharacters", M::kAtStart, V::kText, text_field<&Settings::begin_characters, kSet>,
     "bytes a word may begin with"},
    {"EndCharacters", M::kAtStart, V::kText, text_field<&Settings::end_characters, kSet>, "bytes a word may end with"},
    {"IgnoreLastChar", M::kAtStart, V::kText, text_field<&Settings::ignore_last_char, kSet>,
     "bytes removed from the end of a word"},
    {"IgnoreFirstChar", M::kAtStart, V::kText, text_field<&Settings::ignore_first_char, kSet>,
     "bytes removed from the start of a word"},
    {"ReplaceRules", M::kAnywhere, V::kList, handled_by(add_replace_rules),
     "rewriting of stored paths: replace, append, prepend, remove"},
    {"FollowSymLinks", M::kAtStart, V::kYesNo, yes_no_field<&Settings::follow_symlinks>,
     "follow symbolic links when walking directories"},
    {"IndexName", M::kAtStart, V::kText, text_field<&Settings::index_name, kHeader>, "name of the index"},
    {"IndexDescription", M::kAtStart, V::kText, text_field<&Settings::index_description, kHeader>,
     "description of the index"},
    {"IndexPointer", M::kAtStart, V::kText, text_field<&Settings::index_pointer, kHeader>,
     "where the indexed documents are published"},
    {"IndexAdmin", M::kAtStart, V::kText, text_field<&Settings::index_admin, kHeader>, "administrator of the index"},
    {"UseStemming", M::kAtStart, V::kYesNo, handled_by(set_use_stemming, field_default<&Settings::use_stemming>),
     "index and search the stems of words; in the unicode mode also a Snowball language"},
    {"TextMode", M::kAtStart, V::kText, handled_by(set_text_mode, text_mode_default),
     "bytes, or unicode: documents decoded and words cut and folded as Unicode text"},
    {"DefaultCharset", M::kAtStart, V::kText, text_field<&Settings::default_charset, kSet>,
     "in the unicode mode, the charset of documents that declare none and are not UTF-8"},
    {"IgnoreAccents", M::kAtStart, V::kYesNo, yes_no_field<&Settings::ignore_accents>,
     "in the unicode mode, remove accents from words"},
    {"StoreText", M::kAtStart, V::kYesNo, yes_no_field<&Settings::store_text>,
     "in the unicode mode, keep each document's text beside the index for excerpts, phrases and relevance"},
    {"WordDirectory", M::kAtStart, V::kYesNo, yes_no_field<&Settings::word_directory>,
     "keep a directory of the word records beside the index, so that searches walk less of it"},
    {"IgnoreTotalWordCountWhenRanking", M::kAtStart, V::kYesNo, yes_no_field<&Settings::ignore_total_word_count>,
     "rank without regard to the length of documents"},
    {"MetaNames", M::kAnywhere, V::kNames, handled_by(add_plain_meta_names),
     "META names whose contents are indexed under the name"},
    {"PropertyNames", M::kAnywhere, V::kNames, handled_by(add_property_names),
     "META names whose contents are stored as document properties"},
    {"IgnoreWords", M::kAnywhere, V::kStopWords, handled_by(add_stop_words),
     "stop words; KwestDefault adds the built-in list"},
    {"IgnoreLimit", M::kAnywhere, V::kTwoNumbers, handled_by(set_ignore_limit, ignore_limit_default),
     "percentage and number of files above which a word is removed as very common"},
    {"IndexVerbose", M::kAnywhere, V::kYesNo, handled_by(set_index_verbose),
     "yes sets verbosity 3, anything else 0, even after -v"},
};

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

std::span<const Directive<ConfigLineContext>> config_directives() { return kConfigDirectives; }

bool apply_config_line(std::string_view line, ConfigTarget& target, ConfigFlags& flags, bool& added_dir,
                       bool& added_file) {
  ConfigLineContext context{target, flags, added_dir, added_file};
  if (apply_directive_line(config_directives(), line, context)) return true;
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
