/*
 * Fixes which byte each first-character slot stands for, derives the reverse lookup from that same
 * list, and turns numbers into the binary and decimal forms an index file holds. The number
 * functions work on strings alone and touch no file.
 */
#include "index/file_format.h"

#include <cstdio>

namespace kwest {
namespace {

// The order is part of the file format: a byte's place here is its slot in the offsets line. The
// runs must add up to exactly 131 bytes.
std::array<unsigned char, kFirstCharSlots> make_index_characters() {
  std::array<unsigned char, kFirstCharSlots> chars{};
  int i = 0;
  for (int c = 'a'; c <= 'z'; ++c) chars[i++] = static_cast<unsigned char>(c);
  for (int c = 0xC0; c <= 0xD6; ++c) chars[i++] = static_cast<unsigned char>(c);
  for (int c : {0xD8, 0x8C, 0x8A}) chars[i++] = static_cast<unsigned char>(c);
  for (int c = 0xD9; c <= 0xDD; ++c) chars[i++] = static_cast<unsigned char>(c);
  for (int c : {0x9F, 0xDE}) chars[i++] = static_cast<unsigned char>(c);
  for (int c = 0xE0; c <= 0xF6; ++c) chars[i++] = static_cast<unsigned char>(c);
  for (int c : {0xF8, 0x9C, 0x9A, 0xDF}) chars[i++] = static_cast<unsigned char>(c);
  for (int c = 0xF9; c <= 0xFF; ++c) chars[i++] = static_cast<unsigned char>(c);
  for (int c : {'&', '#', ';'}) chars[i++] = static_cast<unsigned char>(c);
  for (int c = '0'; c <= '9'; ++c) chars[i++] = static_cast<unsigned char>(c);
  for (int c : {0x5F, 0x5C, 0x7C, 0x2F, 0x2D, 0x2B, 0x3D, 0x3F, 0x21, 0x40, 0x24, 0x25, 0x5E,
                0x27, 0x22, 0x60, 0x7E, 0x2C, 0x2E, 0x3C, 0x3E, 0x5B, 0x5D, 0x7B, 0x7D})
    chars[i++] = static_cast<unsigned char>(c);
  return chars;
}

// Bytes left out of the list, such as 'A', keep -1; 'a' gets 0 and '&' gets 93.
std::array<int, 256> make_slot_table() {
  std::array<int, 256> slots;
  slots.fill(-1);
  for (int i = 0; i < kFirstCharSlots; ++i) slots[INDEX_CHARACTERS[i]] = i;
  return slots;
}

}  // namespace

const std::array<unsigned char, kFirstCharSlots> INDEX_CHARACTERS = make_index_characters();

int index_slot(unsigned char byte) {
  static const std::array<int, 256> kSlots = make_slot_table();
  return kSlots[byte];
}

// 300 splits into the groups 2 and 44 and is appended as 0x82 0x2C 0x80.
void append_number(std::string& out, uint32_t value) {
  char bytes[kMostRecordNumberBytes];
  out.append(bytes, static_cast<size_t>(put_record_number(bytes, value) - bytes));
}

std::string format_offsets(const OffsetsTable& offsets) {
  std::string text;
  text.reserve(kOffsetSlots * kOffsetDigits);
  char field[32];
  for (int64_t value : offsets) {
    // The width is only a minimum: a value of 17 digits would shift every field after it.
    std::snprintf(field, sizeof field, "%016lld", static_cast<long long>(value));
    text += field;
  }
  return text;
}

}  // namespace kwest
