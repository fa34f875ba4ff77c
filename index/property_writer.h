// The indexing side of document properties: collecting a file's values while
// it is parsed and writing them as the file's property block.
//
// A block is, per property: the meta id (2 bytes, little-endian), the value's
// length L (2 bytes, little-endian), the L bytes and a 0x00; then 00 00.
// Readers take the id as a signed 16-bit number and the length as unsigned,
// so ids stay within 1..32767 and values within 32767 bytes.
#pragma once

#include "core/files.h"
#include "text/properties.h"

namespace kwest {

// The longest value a property block holds; longer values are cut to it.
constexpr size_t kMaxPropertyValue = 32767;
// The highest meta id a property block can carry.
constexpr int kMaxPropertyId = 32767;

// Releases every entry; the list is empty afterwards.
void free_doc_properties(PropertyList& properties);

// Writes the block from the list, in list order, leaving out empty values and
// ids that a block cannot carry.
void write_property_block(AtomicFile& file, const PropertyList& properties);

// The same bytes, appended to a string.
void append_property_block(std::string& out, const PropertyList& properties);

}  // namespace kwest
