// Builds small index files byte by byte for tests that need exact ranks,
// damaged layouts or files the indexer would not write, and index stores a
// word at a time for tests of what the store and the writer make of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/hash.h"
#include "index/file_format.h"
#include "index/store.h"

namespace kwest::test {

// Records one occurrence of a word in the store, as entering a document
// whose words came one by one would. File numbers must not decrease from
// one call to the next.
inline void add_word(IndexStore& store, std::string_view word, int32_t file_number, int32_t emphasis, int32_t structure,
                     int32_t meta_id) {
  store.add_word_occurrences(word, word_hash(word), file_number, meta_id,
                             WordOccurrences{1, emphasis, emphasis != 0 ? 1 : 0, structure});
}

// Puts a property value at the head of a file's list, as a document's
// newest value stands there.
inline void add_property(PropertyList& properties, int meta_id, std::string_view value) {
  properties.insert(properties.begin(), DocProperty{meta_id, std::string(value)});
}

// The four numbers are written in this order and just as given. The rank is not computed, and
// nothing checks that the file number belongs to a listed file.
struct BuiltLocation {
  int32_t file_number, rank, structure, meta_id;
};

struct BuiltRecord {
  std::string word;
  std::vector<BuiltLocation> locations;
};

struct BuiltFile {
  std::string path, title;
  long size = 0;
  std::vector<std::pair<int, std::string>> properties;  // in block order
};

// Appends everything after the header: the offsets line (patched at the
// end), the records, and the stop-word, file-list, file-offsets and meta-names
// sections (the two text sections given without their LF).
inline void append_index_body(std::string& out, const std::vector<BuiltRecord>& records,
                              const std::string& stop_words_section, const std::vector<BuiltFile>& files,
                              const std::string& meta_names_section) {
  OffsetsTable offsets{};
  // Remembers where the line of zeros starts, so that it can be overwritten once the real
  // positions are known.
  const size_t offsets_at = out.size();
  out += format_offsets(offsets) + "\n";
  for (const BuiltRecord& r : records) {
    int slot = r.word.empty() ? -1 : index_slot(static_cast<unsigned char>(r.word[0]));
    // Only the first record for a slot sets it, so words with the same leading byte must stand
    // together. Zero can mean "not set" because the offsets line comes before every record. An
    // empty word, or a byte without a slot, still gets its record but no entry.
    if (slot >= 0 && offsets[slot] == 0) offsets[slot] = static_cast<int64_t>(out.size());
    out += r.word + ":";
    for (const BuiltLocation& l : r.locations) {
      append_number(out, static_cast<uint32_t>(l.file_number));
      append_number(out, static_cast<uint32_t>(l.rank));
      append_number(out, static_cast<uint32_t>(l.structure));
      append_number(out, static_cast<uint32_t>(l.meta_id));
    }
    // A zero byte where the next location would begin ends the record.
    out.push_back('\0');
  }
  offsets[kStopWordsSlot] = static_cast<int64_t>(out.size());
  out += stop_words_section + "\n";
  offsets[kFileListSlot] = static_cast<int64_t>(out.size());
  std::vector<int64_t> file_offsets;
  for (const BuiltFile& f : files) {
    file_offsets.push_back(static_cast<int64_t>(out.size()));
    out += f.path + " \"" + f.title + "\" " + std::to_string(f.size) + "\n";
    for (const auto& [id, value] : f.properties) {
      // Id and length keep only their low 16 bits, low byte first, so an id of -1 becomes FF FF.
      out.push_back(static_cast<char>(id & 0xFF));
      out.push_back(static_cast<char>((id >> 8) & 0xFF));
      out.push_back(static_cast<char>(value.size() & 0xFF));
      out.push_back(static_cast<char>((value.size() >> 8) & 0xFF));
      out += value;
      out.push_back('\0');
    }
    // Two zero bytes close the block, and they are written for a file without properties as well.
    out.append(2, '\0');
  }
  offsets[kFileOffsetsSlot] = static_cast<int64_t>(out.size());
  for (int64_t v : file_offsets) {
    char field[32];
    std::snprintf(field, sizeof field, "%016lld", static_cast<long long>(v));
    out += field;
  }
  out += "\n";
  offsets[kMetaNamesSlot] = static_cast<int64_t>(out.size());
  out += meta_names_section + "\n";
  // Replaces the line without its LF. The new text has to be as long as the old, or every position
  // recorded above would be wrong.
  out.replace(offsets_at, kOffsetsLineLength - 1, format_offsets(offsets));
}

// Collects the parts of an index through calls that can be chained, then lays them out in build.
// Nothing is sorted or checked, so a test can describe contents that do not fit together.
struct IndexBuilder {
  std::string name = "(no name)";
  int stemming = 0;
  std::vector<BuiltRecord> records;  // in word order
  std::vector<std::string> stop_words;
  std::vector<BuiltFile> files;
  std::vector<std::string> meta_entries;  // e.g. "author\"2"

  IndexBuilder& word(std::string w, std::vector<BuiltLocation> locations) {
    records.push_back({std::move(w), std::move(locations)});
    return *this;
  }
  IndexBuilder& file(std::string path, std::string title, long size,
                     std::vector<std::pair<int, std::string>> properties = {}) {
    files.push_back({std::move(path), std::move(title), size, std::move(properties)});
    return *this;
  }

  // Changes nothing in the builder and uses a fixed date, so the same contents give the same bytes
  // each time.
  std::string build() const {
    std::string out;
    out += std::string(kFormatMark) + "\n" + kFormatLine2 + "\n# \n# Name: " + name + "\n# Saved as: test.idx\n";
    out += "# Counts: " + std::to_string(records.size()) + " words, " + std::to_string(files.size()) + " files\n";
    out += "# Indexed on: 01/01/24 00:00:00 UTC\n# Description: (no description)\n# Pointer: (no pointer)\n";
    out += "# Maintained by: (no maintainer)\n# DocumentProperties: Enabled\n# Stemming Applied: " +
           std::to_string(stemming) + "\n";
    std::string stops, metas;
    // Each word is followed by a space, the last one too, as in the sections the index writer
    // produces.
    for (const std::string& w : stop_words) stops += w + " ";
    for (const std::string& m : meta_entries) metas += m + " ";
    append_index_body(out, records, stops, files, metas);
    return out;
  }
};

// A small index for the readers' tests: three words in two files (the
// second with properties), stop words and meta names.
inline IndexBuilder small_index() {
  IndexBuilder b;
  b.word("apple", {{1, 40, 9, 1}, {2, 10, 1, 1}}).word("beta", {{1, 1160, 9, 1}}).word("pie", {{2, 7, 3, 2}});
  b.stop_words = {"the", "a"};
  b.file("docs/a.html", "Alpha", 42).file("docs/b.html", "Beta \"x\"", 512, {{3, "10"}, {2, "Ann"}});
  b.meta_entries = {"author\"2", "price\"1"};
  return b;
}

}  // namespace kwest::test
