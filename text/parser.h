// The document parser: turns one document, HTML or plain text alike, into
// words of the in-memory index, with their structure bits, emphasis and meta
// ids, and registers the document in the file list with the next file number.
// Documents are read in a single pass through the reader's buffer; only the
// word and the tag being read are held, each cut to its limit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/files.h"
#include "index/document_words.h"
#include "index/properties.h"
#include "text/word_rules.h"
#include "text/word_sink.h"

namespace kwest {

struct Engine;

// Limits on what is kept of a tag, of a title and of a fallback name.
constexpr size_t kMaxTag = 1998;
constexpr size_t kMaxTitle = 199;
// The title text of a no-contents document is indexed up to this length.
constexpr size_t kMaxTitleText = 1998;

// One document read by DocumentParser::read_document, waiting to be entered
// in the store.
struct ParsedDocument {
  int64_t size = 0;        // as the stream's file status gave it
  int count = 0;           // the words counted, as parse returns them
  int32_t word_count = 0;  // the word count to record (100 for a no-contents document)
  DocumentWords words;
  PropertyList properties;  // in the order found
};

// Parses documents for one index run. Build it once the configuration is
// read (it keeps the word rules made from the settings) and reuse it for
// every document of the run. REQUIRES: the engine and the sink outlive it.
class DocumentParser {
 public:
  // Files words into the engine's index store.
  explicit DocumentParser(Engine& engine);
  // Files words into the sink; the file list, file numbers and word counts
  // still go to the engine's store.
  DocumentParser(Engine& engine, WordSink& sink);
  DocumentParser(const DocumentParser&) = delete;
  DocumentParser& operator=(const DocumentParser&) = delete;

  // Appends the document to the file list, takes its file number, indexes
  // its words and records its word count. With no_contents the stream is not
  // read: only the title's words are indexed and the word count is 100.
  // Returns the number of words counted.
  int parse(ByteReader& stream, const std::string& path, const std::string& title, bool no_contents);

  // Reads a document as parse does but leaves the store alone: its words,
  // properties and counts go into parsed, for enter_document. Several parsers
  // of one engine may read documents on several threads at once.
  void read_document(ByteReader& stream, const std::string& title, bool no_contents, ParsedDocument& parsed);

  const WordFiler& filer() const { return filer_; }

 private:
  DocumentParser(Engine& engine, WordSink* sink);  // no sink: the engine's store
  // Reads the running text, files its words through the filer and adds the
  // properties found; returns the word count.
  int read_words(ByteReader& stream, const WordFiler& filer, int32_t file_number, PropertyList& found);

  // What a byte of running text does: goes on with a word, opens a tag, both
  // (a '<' configured as a word character), or ends a word.
  enum class ByteKind : unsigned char { kOther, kWord, kTagOpen, kWordTagOpen };

  Engine& engine_;
  WordRules rules_;
  StoreWordSink store_sink_;
  WordFiler filer_;
  std::string word_;    // the word being collected
  std::string tag_;     // the tag being read
  PropertyList found_;  // properties of the current document, in the order found
  std::array<ByteKind, 256> kinds_{};
};

// Enters a document read by read_document in the store, exactly as parse
// would have: the file list entry, the next file number, the words, the
// properties and the word count. Returns the words counted.
int enter_document(IndexStore& store, const std::string& path, const std::string& title, ParsedDocument& parsed);

// Parses one document with a parser made for it. Sources that index many
// documents should keep one DocumentParser for the run instead.
int parse_document(Engine& engine, ByteReader& stream, const std::string& path, const std::string& title,
                   bool no_contents);

// The structure after a tag: title, head, body, h<digit>, em, strong, b and i
// set their bit and the closing tags clear it; any other tag changes nothing.
int update_structure(std::string_view tag, int structure);

// Indexes the words of a title as words of the file (structure IN_FILE, meta
// id 1) with the given emphasis; returns the number of words cut.
int index_text_words(const WordFiler& filer, std::string_view text, int32_t file_number, int32_t emphasis);

// Indexes the words of a comment tag (its text after the '!') with
// IN_COMMENTS added to the structure; returns the number of words cut.
int index_comment_words(const WordFiler& filer, std::string_view tag, int32_t file_number, int32_t structure,
                        int32_t meta_id);

// The text of the title element within the file's first twelve lines, or the
// fallback: the part of name after its last '/'. Both are cut to kMaxTitle bytes.
std::string extract_title(const std::string& path, const std::string& name);

}  // namespace kwest
