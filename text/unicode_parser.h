// The document reader of the unicode text mode: a document is read whole,
// turned into UTF-8 from its charset, and then read as the byte mode reads
// it (tags, structure bits, META tags, comments, META START and END), except
// that character references are decoded before words are cut and words are
// those of UnicodeWords. Titles and properties are kept as UTF-8 text with
// their references decoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/files.h"
#include "text/parser.h"
#include "text/unicode_words.h"
#include "text/word_sink.h"

namespace kwest {

class UnicodeDocumentReader {
 public:
  // REQUIRES: the context's tables outlive the reader.
  explicit UnicodeDocumentReader(const ParseContext& context);

  // As DocumentParser::read_document; parsed.title receives the title to
  // store. content_type, when known, is the Content-Type the document came with.
  void read_document(ByteReader& stream, const std::string& title, bool no_contents, std::string_view content_type,
                     WordSink& sink, ParsedDocument& parsed);

 private:
  int read_words(std::string_view text, WordSink& sink, PropertyList& found);
  int index_text(std::string_view text, WordSink& sink, int32_t emphasis, int32_t structure, int32_t meta_id);
  int index_meta_tag(std::string_view tag, WordSink& sink, int32_t structure, PropertyList& found);
  int index_comment(std::string_view text, WordSink& sink, int32_t structure, int32_t meta_id);
  std::optional<std::string> document_title(const std::string& given, std::string_view text);

  const ParseContext& context_;
  UnicodeWords words_;
  std::string bytes_;    // the document as read
  std::string text_;     // in UTF-8, when it had to be converted
  std::string decoded_;  // a piece of text with its references decoded
  std::string tag_;
};

// The title element within the text's first twelve lines, as extract_title
// finds it in a file (white space and double quotes trimmed, each newline a
// blank); nullopt when there is none. Kept up to limit bytes.
std::optional<std::string> title_in(std::string_view text, size_t limit);

}  // namespace kwest
