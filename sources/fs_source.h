// The file-system source: walks directories and files named by -i and
// IndexDir and hands every accepted document to the document parser.
//
// A directory's own files are parsed before anything below it, files and
// subdirectories each in ascending byte order of their paths, so the file
// numbers do not depend on the order in which the system lists entries.
// Names beginning with '.' are never taken. Symbolic links are taken only
// when following them is on, and then a directory reached twice (the same
// device and inode) is walked once, so a link loop cannot make a run endless.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/replace_rules.h"
#include "config/settings.h"
#include "core/output.h"
#include "index/store.h"
#include "sources/fs_config.h"
#include "text/parser.h"

namespace kwest {

// What the file-system source reads and writes: the settings and its own
// rules, the run's pattern cache, the store the documents go into, the output
// of its progress lines, and what the parser reads.
struct FsContext {
  const Settings& settings;
  const FsRules& rules;
  RegexCache& regex;
  IndexStore& store;
  Output& out;
  ParseContext parse;
};

// Paths of directory entries are kept below this many bytes; longer ones are
// skipped (a file line of the index must stay within its reader's buffer).
constexpr size_t kMaxEntryPath = 1000;

// Indexes one path: a directory (walked) or a regular file.
void fs_index_path(const FsContext& context, const std::string& path);

// Hands `take` the files that indexing the path would parse, in the order it
// would parse them, and parses none: the walk of a sharded build. The title
// rules, which need a file's title, are left to its parse (fs_index_listed).
void fs_list_path(const FsContext& context, const std::string& path,
                  const std::function<void(const std::string&)>& take);

// Parses files that fs_list_path listed, in their order, as the walk parses
// the files it finds: the title rules apply, the path rules do not again.
void fs_index_listed(const FsContext& context, const std::vector<std::string>& paths);

// True when the list is empty or the name's suffix (after its last '.', at
// most 9 bytes) equals an entry's suffix without regard to ASCII case.
bool suffix_in_list(std::string_view name, const std::vector<std::string>& list);

// True when the text after the path's last '.' begins with htm, HTM, shtml or SHTML.
bool has_html_suffix(std::string_view path);

// False when a "title contains" rule matches the title.
bool title_allowed(const FsContext& context, const std::string& title);

}  // namespace kwest
