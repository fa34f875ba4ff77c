#include "index/document_entry.h"

#include "index/stored_text.h"
#include "text/meta_tags.h"
#include "text/parser.h"

namespace kwest {

void commit_words(IndexStore& store, DocumentWords& words, int32_t file_number) {
  // The store's table is far larger than the caches: the slots and nodes of
  // the words a few places ahead are asked for early.
  constexpr size_t kSlotsAhead = 16, kNodesAhead = 8, kLocationsAhead = 3;
  const size_t n = words.size();
  for (size_t k = 0; k < n; ++k) {
    if (k + kSlotsAhead < n) store.prefetch_slot(words.hash(k + kSlotsAhead));
    if (k + kNodesAhead < n) store.prefetch_node(words.hash(k + kNodesAhead));
    if (k + kLocationsAhead < n) store.prefetch_locations(words.hash(k + kLocationsAhead));
    store.add_word_occurrences(words.word(k), words.hash(k), file_number, words.meta_id(k), words.occurrences(k));
  }
  words.clear();
}

int enter_document(IndexStore& store, const std::string& path, const std::string& title, ParsedDocument& parsed) {
  const std::string file_title = parsed.title ? *parsed.title : stored_title(title);
  PropertyList properties;
  add_doc_properties(properties, std::move(parsed.properties));
  store.add_file_entry(path, file_title, parsed.size, std::move(properties));
  const int32_t file_number = store.next_file_number();
  commit_words(store, parsed.words, file_number);
  store.set_file_word_count(file_number, parsed.word_count);
  // Every entry of the file list gets its place in the stored text.
  if (StoredTextWriter* text = store.stored_text()) {
    if (parsed.visible)
      text->add(*parsed.visible);
    else
      text->add(VisibleText{file_title, {}, {}});
    parsed.visible.reset();
  }
  return parsed.count;
}

}  // namespace kwest
