#include "index/property_reader.h"

#include <algorithm>

namespace kwest {
namespace {

// Two little-endian bytes; false when the file ends first.
bool read_two(ByteReader& in, uint16_t& value) {
  int lo = in.get();
  if (lo < 0) return false;
  int hi = in.get();
  if (hi < 0) return false;
  value = static_cast<uint16_t>(lo | (hi << 8));
  return true;
}

}  // namespace

PropertyRecord read_property_record(ByteReader& in, int wanted) {
  PropertyRecord record;
  uint16_t raw_id = 0, length = 0;
  if (!read_two(in, raw_id)) return record;
  const int id = static_cast<int16_t>(raw_id);
  if (id == 0) return record;
  if (!read_two(in, length)) return record;
  const int64_t end = in.tell() + length + 1;  // the value and its 0x00
  if (wanted != 0 && id != wanted) {
    in.seek(end);  // past the end of the file, the next read finds the end
    record.id = id;
    return record;
  }
  // The value is its length's bytes, 0x00 among them: the terminator after
  // them is read with them but is no part of the value.
  std::string bytes(static_cast<size_t>(length) + 1, '\0');
  if (in.read(bytes.data(), bytes.size()) != bytes.size()) return record;
  record.id = id;
  bytes.resize(length);
  record.value = std::move(bytes);
  return record;
}

void read_property_block(ByteReader& in, PropertyList* list) {
  const size_t first = list ? list->size() : 0;
  while (true) {
    PropertyRecord record = read_property_record(in, list ? 0 : -1);
    if (record.id <= 0) break;
    if (list) list->push_back(DocProperty{record.id, std::move(record.value)});
  }
  // Newest first, as if each had been put at the head; reversing once keeps
  // a block of very many records linear.
  if (!list) return;
  const auto added = list->begin() + static_cast<std::ptrdiff_t>(first);
  std::reverse(added, list->end());
  std::rotate(list->begin(), added, list->end());
}

std::string find_property(int id, int64_t offset, ByteReader& in) {
  if (id <= 0) return std::string();  // an id of 0 or below ends every block: nothing has it
  in.seek(offset);
  while (true) {
    PropertyRecord record = read_property_record(in, id);
    if (record.id == id) return record.value;
    if (record.id <= 0) return std::string();
  }
}

}  // namespace kwest
