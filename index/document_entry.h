// Entering a document in the index store: the one way from a document read by
// the parser (a ParsedDocument) to the store, for documents read on the
// indexing thread and on the reading threads alike. Only the thread that owns
// the store enters documents, in the order that gives them their file numbers.
#pragma once

#include <cstdint>
#include <string>

#include "index/store.h"
#include "text/document_words.h"
#include "text/parser.h"

namespace kwest {

// Records every pair of the words under the file number in the store, then
// empties the words.
void commit_words(IndexStore& store, DocumentWords& words, int32_t file_number);

// Enters a document read by DocumentParser::read_document: the file list
// entry, the next file number, the words, the properties and the word count.
// Returns the words counted.
int enter_document(IndexStore& store, const std::string& path, const std::string& title, ParsedDocument& parsed);

}  // namespace kwest
