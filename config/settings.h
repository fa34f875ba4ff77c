// Settings holds every setting of one run with its default: those of the
// command line and those of the configuration file's directives. A run
// creates a fresh Settings, so defaults hold until the command line or a
// configuration file changes them.
#pragma once

#include <string>
#include <vector>

namespace kwest {

// The default character sets, byte for byte.
std::string default_word_characters();   // 108 bytes
std::string default_begin_characters();  // 110 bytes
std::string default_end_characters();    // 112 bytes
inline std::string default_ignore_last_char() { return ";.,')\""; }
inline std::string default_ignore_first_char() { return "('\""; }

// Capacities of the fields that keep texts of the configuration: longer values
// are cut to these lengths.
constexpr size_t kMaxCharacterSet = 199;
constexpr size_t kMaxHeaderText = 1999;

// The index file written and searched when neither -f nor IndexFile names one.
inline constexpr const char* kDefaultIndexFile = "index.kwestix";

// The verbosity of a run that sets none: the per-file progress lines.
constexpr int kDefaultVerbosity = 3;

struct Settings {
  // --- command line (and the directives that share them) ---
  int verbosity = kDefaultVerbosity;      // -v, IndexReport, IndexVerbose
  bool verbosity_given = false;           // -v was on the command line
  std::vector<std::string> index_dirs;    // -i, IndexDir
  std::vector<std::string> index_files;   // -f, -M, -D, IndexFile
  std::vector<std::string> config_files;  // -c, -C
  std::string query;                      // -w values joined by one blank
  std::string tag_letters;                // -t
  bool tags_given = false;
  int max_results = -1;          // -m; -1 is no limit
  bool follow_symlinks = false;  // -l, FollowSymLinks
  std::string delimiter;         // -d
  bool delimiter_given = false;
  std::vector<std::string> properties;  // -p, in command-line order
  int ignore_limit_percent = 99;        // IgnoreLimit
  int ignore_limit_count = 10000;

  // --- configuration directives ---
  std::vector<std::string> no_contents;  // NoContents suffixes
  int min_word_limit = 1;
  int index_comments = 1;
  int max_word_limit = 40;
  std::string word_characters = default_word_characters();
  std::string begin_characters = default_begin_characters();
  std::string end_characters = default_end_characters();
  std::string ignore_last_char = default_ignore_last_char();
  std::string ignore_first_char = default_ignore_first_char();
  std::vector<std::string> replace_rules;  // flat list of operation words and arguments
  std::string index_name;
  std::string index_description;
  std::string index_pointer;
  std::string index_admin;
  bool use_stemming = false;
  bool ignore_total_word_count = false;  // IgnoreTotalWordCountWhenRanking

  // --- the text mode ---
  // TextMode unicode: documents are decoded to UTF-8 and cut into words at
  // Unicode word boundaries, which are folded; bytes (the default) reads them
  // as 8-bit bytes.
  bool unicode_text = false;
  std::string default_charset = "windows-1252";  // DefaultCharset: for documents that declare none
  bool ignore_accents = true;                    // IgnoreAccents: accents removed in the unicode mode
  // UseStemming <language>: the Snowball stemmer of the unicode mode, folded
  // to lower case; empty for "yes" and "no".
  std::string stemming_language;
  // StoreText yes: the unicode mode keeps each document's visible text in a
  // companion file beside the index, for excerpts, phrases and relevance.
  bool store_text = false;
  // WordDirectory yes: an index run keeps a directory of where some of its
  // word records begin beside the index, so that searches walk less of it.
  bool word_directory = false;
};

// The word count that ranking takes for a document whose contents are not
// read (only its title is indexed).
constexpr int kNoContentsWordCount = 100;

}  // namespace kwest
