// META tags at indexing time: the words of a META tag's CONTENT are indexed
// under the id of its NAME when that name is a configured meta name, and the
// content is kept as a document property when the name is a property name.
// The same name reading serves the META START comments that put running text
// under a meta name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/meta_names.h"
#include "text/properties.h"
#include "text/word_sink.h"

namespace kwest {

// The longest meta name read from a tag; longer names are cut.
constexpr size_t kMaxMetaName = 999;

// The meta id selected by the tag's NAME: the configured entry's id, or 1
// when the tag has no name, the name is not configured, or the entry is a
// property only. With property_id given, it receives the entry's id when the
// entry is a property, else 0.
int tag_meta_name_id(std::string_view tag, const MetaNames& names, int* property_id = nullptr);

// Indexes the words of the tag's double-quoted CONTENT under the tag's meta
// id with the given structure and emphasis 0, and appends the content to
// found (in the order found) when the name is a property. Returns the number
// of words cut from the content, filed or not.
int index_meta_tag(const WordFiler& filer, const MetaNames& names, std::string_view tag, int32_t structure,
                   PropertyList& found);

// Puts properties, given in the order they were found, at the head of a
// file's list, so that the list holds them newest first.
void add_doc_properties(PropertyList& list, PropertyList&& found);

}  // namespace kwest
