// The document parser: reads one document, HTML or plain text alike, into its
// words with their structure bits, emphasis and meta ids, its properties and
// its counts (a ParsedDocument, which enter_document puts in the store).
// Documents are read in a single pass through the reader's buffer; only the
// word and the tag being read are held, each cut to its limit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/meta_names.h"
#include "config/settings.h"
#include "config/stop_words.h"
#include "core/files.h"
#include "text/document_words.h"
#include "text/properties.h"
#include "text/visible_text.h"
#include "text/word_rules.h"
#include "text/word_sink.h"

namespace kwest {

// What the parser reads: the run's settings, stop words and meta names. They
// stay as they are while documents are read.
struct ParseContext {
  const Settings& settings;
  const StopWordTable& stop_words;
  const MetaNames& meta_names;
};

// Limits on what is kept of a tag, of a title and of a fallback name.
constexpr size_t kMaxTag = 1998;
constexpr size_t kMaxTitle = 199;
// The title text of a no-contents document is indexed up to this length.
constexpr size_t kMaxTitleText = 1998;

// One document read by DocumentParser::read_document, waiting to be entered
// in the store.
struct ParsedDocument {
  int64_t size = 0;        // as the stream's file status gave it
  int count = 0;           // the words counted
  int32_t word_count = 0;  // the word count to record (100 for a no-contents document)
  DocumentWords words;
  PropertyList properties;  // in the order found
  // The title to store when the reader made its own (the unicode mode's
  // UTF-8 title); otherwise the title given to read_document is stored.
  std::optional<std::string> title;
  // The visible text, when the run stores it (StoreText).
  std::optional<VisibleText> visible;
};

class UnicodeDocumentReader;

// Reads documents for one index run. Build it once the configuration is
// read (it keeps the word rules made from the settings) and reuse it for
// every document of the run. Several parsers of one context may read
// documents on several threads at once. REQUIRES: the context's tables (and
// the sink) outlive it.
class DocumentParser {
 public:
  explicit DocumentParser(const ParseContext& context);
  // Files every accepted word into the sink instead of the document's words
  // (for tools and tests that follow the words one by one).
  DocumentParser(const ParseContext& context, WordSink& sink);
  ~DocumentParser();
  DocumentParser(const DocumentParser&) = delete;
  DocumentParser& operator=(const DocumentParser&) = delete;

  // Reads a document into parsed: its words, the properties found and the
  // counts. With no_contents the stream is not read: only the title's words
  // are indexed and the word count to record is 100. The words do not depend
  // on the file number, which the document gets when it is entered.
  // content_type, when known, is the Content-Type the document came with
  // (the unicode mode reads its charset).
  void read_document(ByteReader& stream, const std::string& title, bool no_contents, ParsedDocument& parsed,
                     std::string_view content_type = {});

 private:
  DocumentParser(const ParseContext& context, WordSink* sink);
  // Reads the running text, files its words through the filer and adds the
  // properties found; returns the word count.
  int read_words(ByteReader& stream, const WordFiler& filer, PropertyList& found);

  // What a byte of running text does: goes on with a word, opens a tag, both
  // (a '<' configured as a word character), or ends a word. A '&' that goes
  // on with a word is told apart, as it may start an entity.
  enum class ByteKind : unsigned char { kOther, kWord, kTagOpen, kWordTagOpen, kWordAmpersand };

  ParseContext context_;
  WordRules rules_;
  WordSink* sink_;   // nullptr: each document's own words
  CutWord word_;     // the word being collected
  std::string tag_;  // the tag being read, when it goes on past a buffer window
  std::array<ByteKind, 256> kinds_{};
  // A byte of running text that goes on with a word, folded; 0 for any other
  // (0 is never a word character, and '<' and '&' are left to the kinds above).
  std::array<char, 256> word_bytes_{};
  std::unique_ptr<UnicodeDocumentReader> unicode_;  // TextMode unicode
};

// The structure after a tag: title, head, body, h<digit>, em, strong, b and i
// set their bit and the closing tags clear it; any other tag changes nothing.
int update_structure(std::string_view tag, int structure);

// The emphasis of a word under these structure bits: a title's or a
// heading's, else none.
int emphasis_of(int structure);

// Appends bytes to a word or tag being read, keeping at most limit bytes.
void keep_bytes(std::string& kept, std::string_view bytes, size_t limit);

// What a tag (its text between '<' and '>') asks of the parser besides its
// structure: a META START or END comment, a META tag with a name and content,
// a comment whose words are indexed, or nothing.
enum class TagAction { kNone, kMetaStart, kMetaEnd, kMetaTag, kComment };
TagAction tag_action(std::string_view tag, bool index_comments);

// Indexes the words of a title, followed by one blank, as words of the file
// (structure IN_FILE, meta id 1) with the given emphasis; returns the number
// of words cut.
int index_text_words(const WordFiler& filer, std::string_view text, int32_t emphasis);

// Indexes the words of a comment tag (its text after the '!') with
// IN_COMMENTS added to the structure; returns the number of words cut.
int index_comment_words(const WordFiler& filer, std::string_view tag, int32_t structure, int32_t meta_id);

// The title as the file list keeps it: a double quote would end the quoted
// title field of the file line, so it becomes ' as in HTML titles, for the
// file name that titles a text file too.
std::string stored_title(std::string title);

// The text of the title element within the file's first twelve lines, or the
// fallback: the part of name after its last '/'. Both are cut to kMaxTitle bytes.
std::string extract_title(const std::string& path, const std::string& name);
// The same read from an open stream, from where it stands.
std::string extract_title(ByteReader& stream, const std::string& name);
// The same from a stream just opened, which is then moved back to its start
// for the document to be read: the file is opened and read once. A stream
// that could not be opened gives the fallback.
std::string extract_title_and_rewind(ByteReader& stream, const std::string& name);

}  // namespace kwest
