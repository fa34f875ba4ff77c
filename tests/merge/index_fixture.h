// Builds index files byte by byte from a short description, so that merge
// tests can give inputs exactly the records, files and meta names they need
// and compare a merged index with the one it must equal, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/file_format.h"
#include "index_builder.h"

namespace kwest::test {

// The records and files of a fixture are those of the shared index builder.
using FixtureLocation = BuiltLocation;
using FixtureRecord = BuiltRecord;
using FixtureFile = BuiltFile;

struct FixtureIndex {
  bool merged = false;
  int stemming = 0;
  std::string saved_as = "index";
  long words = 0;  // for the counts line
  std::string date = "01/01/24 00:00:00 UTC";
  std::vector<FixtureRecord> records;  // in word order
  std::string stop_words;              // the section without its LF, e.g. "the a "
  std::vector<FixtureFile> files;
  std::string meta_names;  // the section without its LF, e.g. "author\"2 "
};

inline std::string fixture_bytes(const FixtureIndex& index) {
  std::string out;
  out += std::string(kFormatMark) + "\n" + kFormatLine2 + "\n";
  out += index.merged ? "# MERGED INDEX\n" : "# \n";
  out += "# Name: (no name)\n# Saved as: " + index.saved_as + "\n# Counts: ";
  const long files = static_cast<long>(index.files.size());
  if (index.words != 0) out += std::to_string(index.words) + " words" + (files != 0 ? ", " : "");
  if (files != 0) out += std::to_string(files) + " files";
  out += "\n# Indexed on: " + index.date + "\n";
  out += "# Description: (no description)\n# Pointer: (no pointer)\n# Maintained by: (no maintainer)\n";
  out += "# DocumentProperties: Enabled\n# Stemming Applied: " + std::to_string(index.stemming) + "\n";

  append_index_body(out, index.records, index.stop_words, index.files, index.meta_names);
  return out;
}

// The date of a written index's "# Indexed on: " line, so that an expected
// index can carry the same one.
inline std::string fixture_date(const std::string& bytes) {
  const std::string mark = "\n# Indexed on: ";
  size_t at = bytes.find(mark);
  if (at == std::string::npos) return std::string();
  at += mark.size();
  return bytes.substr(at, bytes.find('\n', at) - at);
}

}  // namespace kwest::test
