// The modes of a sharded build: --list-walk lists the files that an index
// run would parse, in its order; an index run with --files-from and --shard
// parses a stretch of that list into a shard file (driver/index_mode.cpp);
// --join reads the shard files side by side and writes the index that one
// index run over all their files writes, byte for byte but for the date.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/hash.h"
#include "core/run_end.h"
#include "core/temporaries.h"
#include "core/version.h"
#include "driver/data_source.h"
#include "driver/driver.h"
#include "driver/engine.h"
#include "driver/modes.h"
#include "index/shard_file.h"
#include "index/spill_files.h"
#include "index/stored_text.h"
#include "sources/fs_source.h"
#include "text/unicode_words.h"

namespace kwest {
namespace {

// A listed path on one line: a backslash doubled, control bytes as \xHH,
// every other byte as it is.
std::string encode_listed_path(const std::string& path) {
  std::string line;
  line.reserve(path.size() + 1);
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\') {
      line += "\\\\";
    } else if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      line += hex;
    } else {
      line += c;
    }
  }
  line += '\n';
  return line;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a listed line; false for a line that no listing writes.
bool decode_listed_path(const std::string& line, std::string& path) {
  path.clear();
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      path += c;
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] == '\\') {
      path += '\\';
      ++i;
      continue;
    }
    if (i + 3 >= line.size() || line[i + 1] != 'x') return false;
    const int high = hex_value(line[i + 2]), low = hex_value(line[i + 3]);
    if (high < 0 || low < 0) return false;
    path += static_cast<char>(high * 16 + low);
    i += 3;
  }
  return !path.empty();
}

bool same_meta_names(const std::vector<MetaNameEntry>& a, const std::vector<MetaNameEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].id != b[i].id || a[i].is_property != b[i].is_property ||
        a[i].property_only != b[i].property_only)
      return false;
  return true;
}

// A line that tells of what the join leaves out; a join prints nothing else
// but its progress.
void out_note(Engine& engine, const std::string& text) { engine.out.write("Note: " + text + "\n"); }

}  // namespace

std::string build_identity(const Engine& engine) {
  // The program's version, the document source, the links setting and the
  // bytes of every configuration file in its order: what decides, with the
  // documents, what a shard's index run parses.
  std::string identity = std::string("kwestix ") + kProgramVersion + "\nsource " +
                         data_sources()[engine.source].prefix + "\nlinks " +
                         (engine.settings.follow_symlinks ? "1" : "0") + "\n";
  for (const std::string& file : engine.settings.config_files) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    char line[64];
    std::snprintf(line, sizeof line, "config %zu %016llx\n", text.size(),
                  static_cast<unsigned long long>(word_hash(text)));
    identity += line;
  }
  return identity;
}

std::vector<std::string> read_listed_files(const std::string& list) {
  std::ifstream in(list, std::ios::binary);
  if (!in) fatal_error("Couldn't read the list of files \"" + list + "\".");
  std::vector<std::string> paths;
  std::string line, path;
  long long number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    if (!decode_listed_path(line, path))
      fatal_error("The list of files \"" + list + "\" is damaged at line " + std::to_string(number) + ".");
    paths.push_back(path);
  }
  if (in.bad()) fatal_error("Couldn't read the list of files \"" + list + "\".");
  return paths;
}

void run_list_walk_mode(Engine& engine, const CommandLine& command) {
  if (engine.source != 0) fatal_error("Only the file system source can list its walk.");
  prepare_index_settings(engine, command);
  Settings& s = engine.settings;
  if (s.index_dirs.empty()) fatal_error("Specify directories or files to index.", EndCode::kNoPaths);
  // Nothing else is printed, so that the list is all the output holds.
  s.verbosity = 0;
  const std::vector<std::string> paths = s.index_dirs;
  Output& out = engine.out;
  const std::function<void(const std::string&)> take = [&out](const std::string& path) {
    out.write(encode_listed_path(path));
  };
  for (const std::string& path : paths) fs_list_path(engine.fs_context(), path, take);
}

void run_join_mode(Engine& engine, const CommandLine& command) {
  prepare_index_settings(engine, command);
  Settings& s = engine.settings;
  const std::string index_path = s.index_files.front();
  remove_abandoned_temporaries(index_path);
  const std::time_t start = s.verbosity > 0 ? std::time(nullptr) : 0;
  const std::string identity = build_identity(engine);

  // The files of every shard, numbered on in the order of the shards, as one
  // index run over all of them numbers them.
  IndexStore& store = engine.store;
  std::vector<SpillFile> words;
  int64_t files_before = 0;
  // The shards' stored texts, in walk order: the target gets one only when
  // every shard has its own whole, so that no document's text is taken
  // from another's place.
  std::vector<std::string> pieces;
  bool every_text = true;
  for (const std::string& path : command.shard_files) {
    ShardTail tail;
    std::string reason;
    if (!read_shard_tail(path, tail, reason))
      fatal_error("Couldn't read the shard file \"" + path + "\": " + reason + ".");
    if (tail.identity != identity)
      fatal_error("The shard file \"" + path + "\" was made by another program or with other configuration files.");
    if (!same_meta_names(tail.meta_names, engine.meta_names.entries()))
      fatal_error("The shard file \"" + path + "\" holds other meta names than the configuration.");
    std::string text_identity;
    for (const ShardPart& part : tail.parts) {
      if (part.name != kStoredTextPart || !text_identity.empty())
        fatal_error("The shard file \"" + path + "\" holds a part this program cannot join: \"" + part.name + "\".");
      text_identity = part.bytes;
    }
    if (text_identity.empty()) {
      every_text = false;
    } else if (every_text) {
      const std::string piece = stored_text_path(path);
      StoredTextReader text;
      if (!text.open(piece, text_identity) || text.documents() != static_cast<int64_t>(tail.files.size())) {
        out_note(engine, "The stored text of the shard file \"" + path +
                             "\" is missing or is not its own: the index is written without stored text.");
        every_text = false;
      } else {
        pieces.push_back(piece);
      }
    }
    size_t position = 0;
    for (const FileEntry& entry : tail.files) {
      const int32_t number = store.next_file_number();
      store.add_file_entry(entry.path, entry.title, entry.size, entry.properties);
      store.set_file_word_count(number, tail.word_counts[position++]);
    }
    tail.words.files_before = files_before;
    files_before += static_cast<int64_t>(tail.files.size());
    words.push_back(std::move(tail.words));
  }

  const WordOrder order(s.word_characters);
  // The join adds no words of its own: the spill only reads the shards.
  WordSpill spill(size_t{1} << 20, order, false);
  spill.adopt(std::move(words));
  RunText text;
  if (every_text && !pieces.empty()) text = RunText{nullptr, &pieces, new_companion_identity()};
  write_index_of_run(engine, spill, index_path, start, text);
}

}  // namespace kwest
