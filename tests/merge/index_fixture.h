// Builds index files byte by byte from a short description, so that merge
// tests can give inputs exactly the records, files and meta names they need
// and compare a merged index with the one it must equal, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/file_format.h"

namespace kwest::test {

struct FixtureLocation {
  int file_number;
  int rank;
  int structure;
  int meta_id;
};

struct FixtureRecord {
  std::string word;
  std::vector<FixtureLocation> locations;
};

struct FixtureFile {
  std::string path;
  std::string title;
  long size = 0;
  std::vector<std::pair<int, std::string>> properties;  // in block order
};

struct FixtureIndex {
  bool merged = false;
  int stemming = 0;
  std::string saved_as = "index";
  long words = 0;                        // for the counts line
  std::string date = "01/01/24 00:00:00 UTC";
  std::vector<FixtureRecord> records;    // in word order
  std::string stop_words;                // the section without its LF, e.g. "the a "
  std::vector<FixtureFile> files;
  std::string meta_names;                // the section without its LF, e.g. "author\"2 "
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

  OffsetsTable offsets{};
  const size_t offsets_at = out.size();
  out += format_offsets(offsets) + "\n";
  for (const FixtureRecord& record : index.records) {
    int slot = index_slot(static_cast<unsigned char>(record.word[0]));
    if (slot >= 0 && offsets[slot] == 0) offsets[slot] = static_cast<int64_t>(out.size());
    out += record.word + ":";
    for (const FixtureLocation& l : record.locations) {
      append_number(out, l.file_number);
      append_number(out, l.rank);
      append_number(out, l.structure);
      append_number(out, l.meta_id);
    }
    out.push_back('\0');
  }
  offsets[kStopWordsSlot] = static_cast<int64_t>(out.size());
  out += index.stop_words + "\n";
  offsets[kFileListSlot] = static_cast<int64_t>(out.size());
  std::vector<int64_t> file_offsets;
  for (const FixtureFile& file : index.files) {
    file_offsets.push_back(static_cast<int64_t>(out.size()));
    out += file.path + " \"" + file.title + "\" " + std::to_string(file.size) + "\n";
    for (const auto& [id, value] : file.properties) {
      out.push_back(static_cast<char>(id & 0xFF));
      out.push_back(static_cast<char>((id >> 8) & 0xFF));
      out.push_back(static_cast<char>(value.size() & 0xFF));
      out.push_back(static_cast<char>((value.size() >> 8) & 0xFF));
      out += value;
      out.push_back('\0');
    }
    out.append(2, '\0');
  }
  offsets[kFileOffsetsSlot] = static_cast<int64_t>(out.size());
  for (int64_t offset : file_offsets) {
    std::string field = std::to_string(offset);
    out += std::string(kOffsetDigits - field.size(), '0') + field;
  }
  out += "\n";
  offsets[kMetaNamesSlot] = static_cast<int64_t>(out.size());
  out += index.meta_names + "\n";
  out.replace(offsets_at, kOffsetsLineLength - 1, format_offsets(offsets));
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
