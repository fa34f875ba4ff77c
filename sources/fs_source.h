// The file-system source: walks directories and files named by -i and
// IndexDir and hands every accepted document to the document parser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kwest {

struct Engine;

// Indexes one path: a directory (walked) or a regular file.
void fs_index_path(Engine& engine, const std::string& path);

// True when the list is empty or the name's suffix (after its last '.', at
// most 9 bytes) equals an entry's suffix without regard to ASCII case.
bool suffix_in_list(std::string_view name, const std::vector<std::string>& list);

// True when the text after the path's last '.' begins with htm, HTM, shtml or SHTML.
bool has_html_suffix(std::string_view path);

}  // namespace kwest
