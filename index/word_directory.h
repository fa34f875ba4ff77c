// The word directory of an index: where some of its word records begin, kept
// in a companion file beside the index file, "<index>.words", written when
// the configuration asks for it (WordDirectory yes). The index file keeps its
// form: its records of one first byte still lie in ascending order, and a
// reader without the directory walks them from the first. With it, a lookup
// starts at the last sampled record before its word, so that it walks a few
// tens of kilobytes instead of every record of the word's first byte.
//
// The index names its directory by an identity among its meta names, which
// the directory repeats, so that a reader never takes another run's. A
// sample is used only where the index shows a record of its word beginning
// there, so a damaged directory costs a longer walk, never a wrong answer.
//
// The file: the line "KwestWords 1", the identity line, then per sample an
// 8-byte little-endian offset, a 2-byte little-endian word length and the
// word's bytes, in the order of the records; then the number of samples (8
// bytes) and the mark "KwWdEnd\n".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/meta_names.h"
#include "index/companion_file.h"

namespace kwest {

// A record the directory points to: its word and where its record begins.
struct RecordSample {
  std::string word;
  int64_t offset = 0;
};

// Records are sampled once this many bytes of records have passed since the
// last sample: a lookup walks about as much at most, before its own record.
constexpr int64_t kRecordSampleBytes = 32 * 1024;

std::string word_directory_path(const std::string& index_path);
// The kind of the meta-name entry that records the directory's identity in
// the index (index/companion_file.h).
inline constexpr std::string_view kWordDirectoryEntry = "(word-directory:";

// Writes the directory (beside its target, renamed over it); false, with
// errno's value in `error`, when it cannot.
bool write_word_directory(const std::string& path, const std::string& identity,
                          const std::vector<RecordSample>& samples, int& error);

// The samples of a directory, by the first byte of their words.
class WordDirectory {
 public:
  // Reads the directory at path when it is whole and records this identity;
  // false otherwise, and the directory is then empty.
  bool load(const std::string& path, const std::string& identity);
  bool empty() const { return count_ == 0; }
  // The last sample before or at `word` among the words of its first byte,
  // or nullptr.
  const RecordSample* nearest(std::string_view word) const;

 private:
  std::vector<std::vector<RecordSample>> by_first_byte_ = std::vector<std::vector<RecordSample>>(256);
  size_t count_ = 0;
};

}  // namespace kwest
