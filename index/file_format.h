// The index file format: one self-contained file per index run, a mixture of
// text lines (ending in a single LF) and binary data, always written and read
// untranslated. Searching, merging and decoding read it through the offsets
// line, without loading it.
//
//   index        := header offsets-line word-record* stop-words file-list file-offsets meta-names
//   header       := 12 lines, each beginning with '#':
//                   "# KWEST format 1.3" | "# Kwestix format 1.3" | "# " mark |
//                   "# Name: " | "# Saved as: " | "# Counts: " | "# Indexed on: " |
//                   "# Description: " | "# Pointer: " | "# Maintained by: " |
//                   "# DocumentProperties: Enabled" | "# Stemming Applied: " 0|1
//   offsets-line := 135 fields of 16 zero-padded decimal digits, LF (2161 bytes)
//                   slots 0..130: offset of the first record whose word begins
//                   with INDEX_CHARACTERS[i] (0: none); 131 meta names,
//                   132 stop words (= end of the word records), 133 file list,
//                   134 file offsets
//   word-record  := word ':' (number number number number)* 0x00
//                   per location: file number, rank, structure bits, meta id
//   number       := 7-bit groups, most significant first, 0x80 set on all but
//                   the last, then one byte 0x80. A number's last group can
//                   never be 0 (it would read as the record's end), so every
//                   stored number is at least 1 and not a multiple of 128.
//   stop-words   := (word ' ')* LF
//   file-list    := per file: path ' "' title '" ' size LF property-block
//   property-block := (id:2 LE, length:2 LE, bytes, 0x00)* 0x00 0x00
//   file-offsets := one 16-digit field per file (offset of its line), LF
//   meta-names   := (name ['"' 1|2] ' ')* LF   (1: property only, 2: both)
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kwest {

inline constexpr const char* kFormatMark = "# KWEST format 1.3";
inline constexpr const char* kFormatLine2 = "# Kwestix format 1.3";

constexpr int kOffsetSlots = 135;     // fields of the offsets line
constexpr int kFirstCharSlots = 131;  // slots 0..130 index the word records by first byte
constexpr int kMetaNamesSlot = 131;
constexpr int kStopWordsSlot = 132;  // also the end of the word records
constexpr int kFileListSlot = 133;
constexpr int kFileOffsetsSlot = 134;  // also the end of the file list
constexpr int kOffsetDigits = 16;
constexpr size_t kOffsetsLineLength = kOffsetSlots * kOffsetDigits + 1;  // 2161
// Lines of an index file are read with a reader of this capacity (1999 bytes and a terminator).
constexpr size_t kIndexLineCapacity = 2000;

using OffsetsTable = std::array<int64_t, kOffsetSlots>;

// The 131 bytes that the first-character slots stand for; they do not depend
// on the configured word characters.
extern const std::array<unsigned char, kFirstCharSlots> INDEX_CHARACTERS;

// The slot of a first byte, or -1 when INDEX_CHARACTERS does not hold it.
int index_slot(unsigned char byte);

// Writes one word-record number at `at`: its 7-bit groups, highest first,
// all but the last with the high bit set, then the closing 0x80 byte (a
// number 0 is that byte alone). Returns the end; at most 6 bytes.
inline char* put_record_number(char* at, uint32_t value) {
  int groups = 0;
  for (uint32_t v = value; v != 0; v >>= 7) ++groups;
  for (int g = groups - 1; g >= 0; --g) *at++ = static_cast<char>(((value >> (7 * g)) & 0x7F) | (g != 0 ? 0x80 : 0));
  *at++ = static_cast<char>(0x80);
  return at;
}
constexpr size_t kMostRecordNumberBytes = 6;

// Appends one word-record number (put_record_number).
void append_number(std::string& out, uint32_t value);

// The 135 fields as 16-digit decimal text, without the LF.
std::string format_offsets(const OffsetsTable& offsets);

}  // namespace kwest
