// Reading document properties back from the property blocks of an index
// file's file list, and printing the properties that a search was asked to
// show (-p) with its hits. A block is read through the stream as untrusted
// input: a block cut short by the end of the file ends where the file ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "text/properties.h"

namespace kwest {

class Output;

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

// Resolves a requested property name to an id for the index file being
// searched: an id of the index, kForeignMetaId for a name known to the run
// but not to this index, 1 for an unknown name.
using PropertyResolver = std::function<int(std::string_view name)>;

// An id that no stored property or word location carries: a name that the
// run knows but the index file lacks finds nothing in it.
constexpr int kForeignMetaId = -1;

// Prints "# DocProperty %d: %s" for each requested name (as it stands), folds
// the name to lower case in place and resolves its id. A name that resolves
// to 1 ends the run with "Unknown property name". Returns the ids in order.
std::vector<int> print_property_headers(std::vector<std::string>& names, const PropertyResolver& resolve, Output& out);

// How the properties of a hit are set off: with a delimiter (-d) or, without
// one, each in double quotes after a blank.
struct PropertyStyle {
  bool delimited = false;
  std::string delimiter;
};

// Prints the requested properties of one hit whose block begins at offset:
// line breaks print as blanks, double quotes as "&quot;".
void print_hit_properties(const std::vector<int>& ids, int64_t offset, ByteReader& in, const PropertyStyle& style,
                          Output& out);

}  // namespace kwest
