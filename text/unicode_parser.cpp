/*
 * Turns one document into indexed words, a stored title, properties and, when the settings ask for
 * it, visible text. read_document gathers the bytes, settles the charset and makes one UTF-8 view,
 * from which the rest is taken. read_words walks that view, alternating runs of text with tags,
 * and the tags change the structure, emphasis and meta name under which later text is filed.
 * References are decoded piece by piece after the tags are found, so a decoded '<' never opens a
 * tag. The buffers are reused between documents, so one reader handles one document at a time.
 */
#include "text/unicode_parser.h"

#include <algorithm>

#include "core/chars.h"
#include "core/structure_flags.h"
#include "core/text.h"
#include "text/charset.h"
#include "text/meta_tags.h"
#include "text/references.h"

namespace kwest {
namespace {

// A title as stored: references decoded, each run of white space one blank,
// no double quote (it would end the file line's title field), trimmed, at
// most kMaxTitle bytes of whole characters.
std::string stored_unicode_title(std::string_view text) {
  // Decoding comes first, so a quote written as &quot; is replaced like a plain one: A
  // &quot;B&quot; is stored as A 'B'.
  const std::string decoded = decode_references(text);
  std::string title;
  for (char c : decoded) {
    if (is_space(static_cast<unsigned char>(c)) || c == '"') {
      if (c == '"') {
        title.push_back('\'');
      } else if (!title.empty() && title.back() != ' ') {
        title.push_back(' ');
      }
      continue;
    }
    title.push_back(c);
  }
  while (!title.empty() && title.back() == ' ') title.pop_back();
  return std::string(utf8_prefix(title, kMaxTitle));
}

}  // namespace

std::optional<std::string> title_in(std::string_view text, size_t limit) {
  constexpr int kMaxNewlines = 12;
  std::string title;
  bool collecting = false;
  int newlines = 0;
  size_t i = 0;
  while (true) {
    if (i >= text.size()) return std::nullopt;
    char c = text[i++];
    if (c == '<') {
      const size_t close = text.find('>', i);
      if (close == std::string_view::npos) return std::nullopt;
      // The tag keeps both its angle brackets, so the suffix tests below match whole title tags.
      // Newlines inside a tag are jumped over and do not count.
      const std::string_view tag = text.substr(i - 1, close + 1 - (i - 1));
      i = close + 1;
      auto ends_with = [&](std::string_view word) {
        return tag.size() >= word.size() && starts_nocase(tag.substr(tag.size() - word.size()), word);
      };
      if (ends_with("</title>")) break;
      // A tag other than the opening title tag stops collecting, so a title made of A, a bold tag
      // and B gives A alone.
      collecting = ends_with("<title>");
      continue;
    }
    // The twelfth newline outside a tag gives up, even in the middle of a title.
    if (c == '\n' && ++newlines >= kMaxNewlines) return std::nullopt;
    if (!collecting) continue;
    if (c == '\n') c = ' ';
    if (title.empty() && (is_space(static_cast<unsigned char>(c)) || c == '"')) continue;
    // Bytes past the limit are dropped but the scan goes on, because a title counts only once its
    // closing tag is found.
    if (title.size() < limit) title.push_back(c);
  }
  while (!title.empty() && (is_space(static_cast<unsigned char>(title.back())) || title.back() == '"'))
    title.pop_back();
  if (title.empty()) return std::nullopt;
  return title;
}

UnicodeDocumentReader::UnicodeDocumentReader(const ParseContext& context)
    : context_(context), words_(context.settings, text_profile(context.settings)) {
  tag_.reserve(kMaxTag + 1);
}

void UnicodeDocumentReader::read_document(ByteReader& stream, const std::string& title, bool no_contents,
                                          std::string_view content_type, WordSink& sink, ParsedDocument& parsed) {
  parsed.size = stream.size();
  parsed.words.clear();
  parsed.properties.clear();
  // Here the title alone is indexed: count tells how many of its words were filed, while
  // word_count takes a fixed constant.
  if (no_contents) {
    parsed.title = stored_unicode_title(utf8_or_windows_1252(title));
    std::string padded = *parsed.title;
    parsed.count = index_text(padded, sink, 0, IN_FILE, kNoMetaName);
    parsed.word_count = kNoContentsWordCount;
    if (context_.settings.store_text) parsed.visible = VisibleText{*parsed.title, {}, {}};
    return;
  }
  bytes_.clear();
  // The reservation stops at 2^26 bytes (64 MiB); a larger document makes the buffer grow as it is
  // appended.
  if (parsed.size > 0) bytes_.reserve(static_cast<size_t>(std::min<int64_t>(parsed.size, int64_t{1} << 26)));
  for (std::string_view window; !(window = stream.window()).empty(); stream.advance(window.size()))
    bytes_.append(window);
  // A document in valid UTF-8, most of them, is read where it lies.
  const std::string charset = detect_charset(bytes_, content_type, context_.settings.default_charset);
  // A leading byte-order mark or an ill-formed sequence sends even a document labelled utf-8
  // through to_utf8.
  const bool as_is = charset == "utf-8" && is_valid_utf8(bytes_) && bytes_.compare(0, 3, "\xEF\xBB\xBF") != 0;
  text_.clear();
  if (!as_is) text_ = to_utf8(bytes_, charset);
  // The view points into bytes_ or text_, so neither may change until its last use below.
  const std::string_view text = as_is ? std::string_view(bytes_) : std::string_view(text_);
  const std::optional<std::string> own = document_title(title, text);
  parsed.title = own ? *own : stored_unicode_title(utf8_or_windows_1252(title));
  parsed.count = read_words(text, sink, parsed.properties);
  parsed.word_count = parsed.count;
  if (context_.settings.store_text) {
    parsed.visible = visible_text(text, *parsed.title);
    parsed.visible->counts = count_words(*parsed.visible, words_);
  }
  // A reader keeps the buffers of ordinary documents; those of a large one
  // are given back, so that every thread does not hold the largest.
  constexpr size_t kKeptBuffer = size_t{1} << 18;
  // Swapping with an empty string gives the memory back, which clear() need not do. The limit is
  // 2^18 bytes (262144) for each buffer, and no view into them is used after this point.
  for (std::string* buffer : {&bytes_, &text_, &decoded_})
    if (buffer->capacity() > kKeptBuffer) std::string().swap(*buffer);
}

// The title found in the decoded text, when the given title is the one that
// the document's bytes hold (and not a file name given in its place).
std::optional<std::string> UnicodeDocumentReader::document_title(const std::string& given, std::string_view text) {
  // bytes_ must still hold the document here. The raw title is compared in the form that
  // stored_title gives it; when the two differ, nullopt makes read_document fall back on the given
  // title.
  const std::optional<std::string> raw = title_in(bytes_, kMaxTitle);
  if (!raw || stored_title(*raw) != given) return std::nullopt;
  const std::optional<std::string> decoded = title_in(text, kMaxTitleText);
  if (!decoded) return std::nullopt;
  std::string stored = stored_unicode_title(*decoded);
  if (stored.empty()) return std::nullopt;
  return stored;
}

int UnicodeDocumentReader::index_text(std::string_view text, WordSink& sink, int32_t emphasis, int32_t structure,
                                      int32_t meta_id) {
  // Text without a reference is read in place. Otherwise the view moves to decoded_, which the
  // next call overwrites, so the argument must never be a view into decoded_ itself.
  if (text.find('&') != std::string_view::npos) {
    decoded_.clear();
    append_decoded_references(decoded_, text);
    text = decoded_;
  }
  int filed = 0;
  words_.for_each_word(text, [&](std::string& word) {
    words_.make_word(word);
    // A refused word returns before the increment, so the result counts only the words handed to
    // the sink.
    if (!words_.has_valid_edges(word) || !words_.is_acceptable(word, context_.stop_words)) return;
    sink.add_word_location(word, emphasis, structure, meta_id);
    ++filed;
  });
  return filed;
}

int UnicodeDocumentReader::index_comment(std::string_view text, WordSink& sink, int32_t structure, int32_t meta_id) {
  const std::string decoded = decode_references(text);
  return words_.for_each_word(decoded, [&](std::string& word) {
    words_.fold_case(word);
    // The checks run on the folded word before stemming, so a stop word is recognised here in its
    // unstemmed form.
    if (!words_.has_valid_edges(word) || !words_.is_acceptable(word, context_.stop_words)) return;
    words_.stem(word);
    words_.remove_accents(word);
    UnicodeWords::give_slot(word);
    // The size is tested again because the word has changed since is_acceptable: give_slot alone
    // can add two bytes.
    if (word.empty() || word.size() > kMaxUnicodeWordBytes) return;
    sink.add_word_location(word, 0, structure | IN_COMMENTS, meta_id);
  });
}

int UnicodeDocumentReader::index_meta_tag(std::string_view tag, WordSink& sink, int32_t structure,
                                          PropertyList& found) {
  int property_id = 0;
  const int meta_id = tag_meta_name_id(tag, context_.meta_names, &property_id);
  const size_t at = find_nocase(tag, "CONTENT");
  if (at == kNotFound) return 0;
  // The 7 is the length of CONTENT. Only a double quote opens the value; without one the tag
  // yields neither a property nor words.
  const size_t quote = tag.find('"', at + 7);
  if (quote == std::string_view::npos) return 0;
  const size_t start = quote + 1;
  if (property_id != 0) {
    const size_t close = tag.find('"', start);
    if (close != std::string_view::npos) {
      // A property value is kept within the format's 2-byte length.
      std::string value = decode_references(tag.substr(start, close - start));
      found.push_back(DocProperty{property_id, std::string(utf8_prefix(value, kMaxTag))});
    }
  }
  // A backslash keeps a quote inside the indexed text, and a value that is never closed runs to
  // the end of the tag. tag[end - 1] exists from the start, since start is one past the opening
  // quote.
  size_t end = start;
  while (end < tag.size() && !(tag[end] == '"' && tag[end - 1] != '\\')) ++end;
  const std::string content = decode_references(tag.substr(start, end - start));
  return words_.for_each_word(content, [&](std::string& word) {
    words_.make_word(word);
    if (!words_.has_valid_edges(word) || !words_.is_acceptable(word, context_.stop_words)) return;
    sink.add_word_location(word, 0, structure, meta_id);
  });
}

int UnicodeDocumentReader::read_words(std::string_view text, WordSink& sink, PropertyList& found) {
  const bool index_comments = context_.settings.index_comments != 0;
  int count = 0;
  int structure = IN_FILE;
  int emphasis = 0;
  int meta_id = kNoMetaName;

  auto end_tag = [&] {
    // A tag cut at its limit must not end inside a character: one byte past
    // the limit is kept, so that the cut can back up to a character's start.
    tag_.resize(utf8_prefix(tag_, kMaxTag).size());
    // The structure is updated before the tag's own words are filed, so those of a META tag or
    // comment carry the new bits; emphasis follows from the same bits once the tag is done.
    structure = update_structure(tag_, structure);
    switch (tag_action(tag_, index_comments)) {
      case TagAction::kMetaStart:
        meta_id = tag_meta_name_id(tag_, context_.meta_names);
        break;
      case TagAction::kMetaEnd:
        meta_id = kNoMetaName;
        break;
      case TagAction::kMetaTag:
        count += index_meta_tag(tag_, sink, structure, found);
        break;
      case TagAction::kComment:
        count += index_comment(std::string_view(tag_).substr(1), sink, structure, kNoMetaName);
        break;
      case TagAction::kNone:
        break;
    }
    emphasis = emphasis_of(structure);
  };

  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const size_t open = text.find('<', i);
    const size_t stop = open == std::string_view::npos ? n : open;
    count += index_text(text.substr(i, stop - i), sink, emphasis, structure, meta_id);
    if (open == std::string_view::npos) break;
    // A '>' ends the tag unless a backslash comes just before it; the end of
    // the text inside a tag ends the document and the tag is ignored.
    tag_.clear();
    size_t j = open + 1;
    // This ends the outer loop when no closing '>' is found; only a completed tag sets i back to a
    // position inside the text.
    i = n;
    while (j < n) {
      const size_t close = text.find('>', j);
      if (close == std::string_view::npos) break;
      keep_bytes(tag_, text.substr(j, close - j), kMaxTag + 1);
      if (close > open + 1 && text[close - 1] == '\\') {
        keep_bytes(tag_, ">", kMaxTag + 1);
        j = close + 1;
        continue;
      }
      end_tag();
      i = close + 1;
      break;
    }
  }
  return count;
}

}  // namespace kwest
