// Reading document properties back from the property blocks of an index
// file's file list, for a decode and for the properties that a search was
// asked to show (-p) with its hits. A block is read through the stream as untrusted
// input: a block cut short by the end of the file ends where the file ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "text/properties.h"

namespace kwest {

// One record of a property block as read: id 0 (or below) ends the block.
struct PropertyRecord {
  int id = 0;
  std::string value;  // the stored bytes, all of them (a value may hold 0x00)
};

// Reads one record at the current position. With a wanted id (not 0) a
// record of another id is skipped and comes back with an empty value. A
// record cut short by the end of the file reads as the block's end (id 0).
PropertyRecord read_property_record(ByteReader& in, int wanted);

// Reads a whole block: with a list, every property is put at its head (so the
// list comes back in the reverse of the block's order); without, the values
// are skipped. Leaves the stream after the block.
void read_property_block(ByteReader& in, PropertyList* list);

// The value of the first property with this id in the block at this offset,
// or the empty text.
std::string find_property(int id, int64_t offset, ByteReader& in);

// An id that no stored property or word location carries: a name that the
// search knows but the index file lacks finds nothing in it.
constexpr int kForeignMetaId = -1;

// How the properties of a hit are set off: with a delimiter (-d) or, without
// one, each in double quotes after a blank.
struct PropertyStyle {
  bool delimited = false;
  std::string delimiter;
};

}  // namespace kwest
