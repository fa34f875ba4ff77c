/*
 * Finds a tag's NAME and CONTENT by searching its raw text, without splitting it into attributes.
 * index_meta_tag first has tag_meta_name_id resolve the name into an id for words and an id for a
 * property, then cuts the quoted content into words and, when the property id is set, also stores
 * it whole.
 */
#include "text/meta_tags.h"

#include <iterator>

#include "core/chars.h"
#include "core/text.h"

namespace kwest {

namespace {

// The first double quote at or after start that no backslash protects, or
// the end of the text.
size_t content_end(std::string_view tag, size_t start) {
  for (size_t i = start; i < tag.size(); ++i)
    if (tag[i] == '"' && tag[i - 1] != '\\') return i;  // i >= 1: start follows the opening quote
  return tag.size();
}

}  // namespace

int tag_meta_name_id(std::string_view tag, const MetaNames& names, int* property_id) {
  if (property_id) *property_id = 0;
  size_t at = find_nocase(tag, "NAME");
  if (at == kNotFound) return kNoMetaName;
  size_t equals = tag.find('=', at + 4);
  if (equals == std::string_view::npos) return kNoMetaName;
  size_t i = equals + 1;
  while (i < tag.size() && (tag[i] == ' ' || tag[i] == '"')) ++i;
  std::string name;
  for (; i < tag.size() && tag[i] != ' ' && tag[i] != '"'; ++i)
    if (name.size() < kMaxMetaName) name.push_back(fold_char(tag[i]));
  if (name.empty()) return kNoMetaName;
  const MetaNameEntry* entry = names.find(name);
  if (!entry) return kNoMetaName;
  if (property_id && entry->is_property) *property_id = entry->id;
  // The property id is set before this choice, so a property-only name still has its content
  // stored while its words go under kNoMetaName.
  return entry->property_only ? kNoMetaName : entry->id;
}

int index_meta_tag(const WordFiler& filer, const MetaNames& names, std::string_view tag, int32_t structure,
                   PropertyList& found) {
  int property_id = 0;
  int meta_id = tag_meta_name_id(tag, names, &property_id);
  size_t at = find_nocase(tag, "CONTENT");
  if (at == kNotFound) return 0;
  size_t quote = tag.find('"', at + 7);
  if (quote == std::string_view::npos) return 0;
  size_t start = quote + 1;
  if (property_id != 0) {
    // The stored value ends at the next double quote, escaped or not.
    size_t close = tag.find('"', start);
    // Without a closing quote no property is stored, yet the words are still read up to the end of
    // the tag.
    if (close != std::string_view::npos)
      found.push_back(DocProperty{property_id, std::string(tag.substr(start, close - start))});
  }
  std::string_view content = tag.substr(start, content_end(tag, start) - start);
  return filer.for_each_word(content, [&](std::string& word) { filer.file_meta_word(word, structure, meta_id); });
}

void add_doc_properties(PropertyList& list, PropertyList&& found) {
  // Reverse iterators put the last one found first: list {c} with found {a, b} becomes {b, a, c}.
  list.insert(list.begin(), std::make_move_iterator(found.rbegin()), std::make_move_iterator(found.rend()));
  found.clear();
}

}  // namespace kwest
