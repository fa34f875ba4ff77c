// The document parser: turns one document, HTML or plain text alike, into
// words of the in-memory index, with their structure bits, emphasis and meta
// ids, and registers the document in the file list with the next file number.
#pragma once

#include <string>

#include "core/files.h"

namespace kwest {

struct Engine;

// Parses the open document and returns the number of words counted. With the
// no-contents flag only the title's words are indexed and the stream is not read.
int parse_document(Engine& engine, ByteReader& stream, const std::string& path, const std::string& title,
                   bool no_contents);

// The text of the title element within the file's first twelve lines, or the
// fallback: the part of name after its last '/'.
std::string extract_title(const std::string& path, const std::string& name);

}  // namespace kwest
