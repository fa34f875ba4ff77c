/*
 * Builds a property block whole in memory, then hands it to the file in one write.
 */
#include "index/property_writer.h"

namespace kwest {

// The temporary takes over the entries and frees them at the end of the statement.
void free_doc_properties(PropertyList& properties) { PropertyList().swap(properties); }

void append_property_block(std::string& out, const PropertyList& properties) {
  for (const DocProperty& property : properties) {
    // An id of 0 would read as the block's end and hide the properties after it.
    if (property.value.empty() || property.meta_id < 1 || property.meta_id > kMaxPropertyId) continue;
    const size_t length = std::min(property.value.size(), kMaxPropertyValue);
    out.push_back(static_cast<char>(property.meta_id & 0xFF));
    out.push_back(static_cast<char>((property.meta_id >> 8) & 0xFF));
    // A length of 300 goes out as 2C 01.
    out.push_back(static_cast<char>(length & 0xFF));
    out.push_back(static_cast<char>((length >> 8) & 0xFF));
    out.append(property.value, 0, length);
    out.push_back('\0');
  }
  out.push_back('\0');
  out.push_back('\0');
}

void write_property_block(AtomicFile& file, const PropertyList& properties) {
  std::string block;
  append_property_block(block, properties);
  file.write(block);
}

}  // namespace kwest
