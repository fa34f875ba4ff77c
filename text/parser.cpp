#include "text/parser.h"

#include "core/chars.h"
#include "core/structure_flags.h"
#include "core/text.h"
#include "text/meta_tags.h"
#include "text/unicode_parser.h"

namespace kwest {

namespace {

bool is_h(char c) { return c == 'h' || c == 'H'; }

}  // namespace

int emphasis_of(int structure) { return (structure & (IN_TITLE | IN_HEADER)) ? kTitleEmphasis : 0; }

void keep_bytes(std::string& kept, std::string_view bytes, size_t limit) {
  if (kept.size() < limit) kept.append(bytes.substr(0, limit - kept.size()));
}

TagAction tag_action(std::string_view tag, bool index_comments) {
  const bool bang = !tag.empty() && tag[0] == '!';
  if (bang && contains_nocase(tag, "META") && (contains_nocase(tag, "START") || contains_nocase(tag, "END")))
    return contains_nocase(tag, "START") ? TagAction::kMetaStart : TagAction::kMetaEnd;
  if (!bang && contains_nocase(tag, "META") && contains_nocase(tag, "NAME") && contains_nocase(tag, "CONTENT"))
    return TagAction::kMetaTag;
  if (bang && index_comments) return TagAction::kComment;
  return TagAction::kNone;
}

int update_structure(std::string_view tag, int structure) {
  size_t end = 0;
  while (end < tag.size() && !is_space(static_cast<unsigned char>(tag[end]))) ++end;
  std::string_view name = tag.substr(0, end);
  auto is = [&](std::string_view word) { return equals_nocase(name, word); };
  if (is("/title")) return structure & ~IN_TITLE;
  if (is("title")) return structure | IN_TITLE;
  if (is("/head")) return structure & ~IN_HEAD;
  if (is("head")) return structure | IN_HEAD;
  if (is("/body")) return structure & ~IN_BODY;
  if (is("body")) return structure | IN_BODY;
  if (name.size() >= 3 && name[0] == '/' && is_h(name[1]) && is_digit(static_cast<unsigned char>(name[2])))
    return structure & ~IN_HEADER;
  if (name.size() >= 2 && is_h(name[0]) && is_digit(static_cast<unsigned char>(name[1]))) return structure | IN_HEADER;
  if (is("/em") || is("/strong")) return structure & ~IN_EMPHASIZED;
  if (is("em") || is("strong") || is("b") || is("i")) return structure | IN_EMPHASIZED;
  if (is("/b") || is("/i")) return structure & ~IN_EMPHASIZED;
  return structure;
}

int index_text_words(const WordFiler& filer, std::string_view text, int32_t emphasis) {
  // The text is cut with one blank after it: when the blank is a word
  // character, the title's last word ends with it.
  std::string padded(text.substr(0, kMaxTitleText));
  padded.push_back(' ');
  return filer.for_each_word(padded,
                             [&](std::string& word) { filer.file_text_word(word, emphasis, IN_FILE, kNoMetaName); });
}

int index_comment_words(const WordFiler& filer, std::string_view tag, int32_t structure, int32_t meta_id) {
  std::string_view text = tag.empty() ? tag : tag.substr(1);
  return filer.for_each_word(text, [&](std::string& word) { filer.file_comment_word(word, structure, meta_id); });
}

DocumentParser::DocumentParser(const ParseContext& context) : DocumentParser(context, nullptr) {}
DocumentParser::DocumentParser(const ParseContext& context, WordSink& sink) : DocumentParser(context, &sink) {}

DocumentParser::DocumentParser(const ParseContext& context, WordSink* sink)
    : context_(context), rules_(context.settings), sink_(sink) {
  if (context.settings.unicode_text) unicode_ = std::make_unique<UnicodeDocumentReader>(context_);
  word_.reserve(kMaxWord + 1);
  tag_.reserve(kMaxTag + 1);
  for (int c = 0; c < 256; ++c) {
    const bool word = rules_.is_word_char(static_cast<unsigned char>(c));
    if (c == '<')
      kinds_[c] = word ? ByteKind::kWordTagOpen : ByteKind::kTagOpen;
    else
      kinds_[c] = word ? ByteKind::kWord : ByteKind::kOther;
  }
}

DocumentParser::~DocumentParser() = default;

void DocumentParser::read_document(ByteReader& stream, const std::string& title, bool no_contents,
                                   ParsedDocument& parsed, std::string_view content_type) {
  parsed.size = stream.size();
  parsed.words.clear();
  parsed.properties.clear();
  parsed.title.reset();
  DocumentWordsSink own(parsed.words);
  if (unicode_) {
    unicode_->read_document(stream, title, no_contents, content_type, sink_ ? *sink_ : own, parsed);
    return;
  }
  const WordFiler filer(rules_, context_.stop_words, context_.settings.use_stemming, sink_ ? *sink_ : own);
  parsed.count = no_contents ? index_text_words(filer, title, 0) : read_words(stream, filer, parsed.properties);
  parsed.word_count = no_contents ? kNoContentsWordCount : parsed.count;
}

int DocumentParser::read_words(ByteReader& stream, const WordFiler& filer, PropertyList& found) {
  const bool index_comments = context_.settings.index_comments != 0;
  int count = 0;
  int structure = IN_FILE;
  int emphasis = 0;
  int meta_id = kNoMetaName;
  bool in_word = false;
  bool in_tag = false;
  int previous = -1;  // inside a tag: the byte before, -1 right after the '<'
  word_.clear();

  auto end_word = [&] {
    if (filer.file_text_word(word_, emphasis, structure, meta_id)) ++count;
    word_.clear();
    in_word = false;
  };
  auto end_tag = [&] {
    structure = update_structure(tag_, structure);
    switch (tag_action(tag_, index_comments)) {
      case TagAction::kMetaStart:
        meta_id = tag_meta_name_id(tag_, context_.meta_names);
        break;
      case TagAction::kMetaEnd:
        meta_id = kNoMetaName;
        break;
      case TagAction::kMetaTag:
        count += index_meta_tag(filer, context_.meta_names, tag_, structure, found);
        break;
      case TagAction::kComment:
        count += index_comment_words(filer, tag_, structure, kNoMetaName);
        break;
      case TagAction::kNone:
        break;
    }
    emphasis = emphasis_of(structure);
  };

  // The document is scanned one buffer window at a time; a word or a tag may
  // go on from one window into the next.
  for (std::string_view window; !(window = stream.window()).empty(); stream.advance(window.size())) {
    const size_t n = window.size();
    size_t i = 0;
    while (i < n) {
      if (in_tag) {
        // A '>' ends the tag unless the byte read just before it is a
        // backslash. Only the first kMaxTag bytes are kept.
        const size_t close = window.find('>', i);
        const size_t stop = close == std::string_view::npos ? n : close;
        keep_bytes(tag_, window.substr(i, stop - i), kMaxTag);
        if (stop > i) previous = static_cast<unsigned char>(window[stop - 1]);
        if (close == std::string_view::npos) break;
        i = close + 1;
        if (previous == '\\') {
          keep_bytes(tag_, ">", kMaxTag);
          previous = '>';
        } else {
          in_tag = false;
          end_tag();
        }
        continue;
      }
      const ByteKind kind = kinds_[static_cast<unsigned char>(window[i])];
      if (kind == ByteKind::kWord) {
        size_t run = i + 1;
        while (run < n && kinds_[static_cast<unsigned char>(window[run])] == ByteKind::kWord) ++run;
        keep_bytes(word_, window.substr(i, run - i), kMaxWord);
        in_word = true;
        i = run;
        continue;
      }
      if (kind == ByteKind::kWordTagOpen) {
        // A '<' configured as a word character belongs to the word, which
        // goes on after the tag.
        keep_bytes(word_, "<", kMaxWord);
        in_word = true;
      } else if (in_word) {
        end_word();
      }
      if (kind != ByteKind::kOther) {
        in_tag = true;
        tag_.clear();
        previous = -1;
      }
      ++i;
    }
  }
  // The end of the stream inside a tag ends the document; the unfinished tag
  // is ignored.
  if (in_word) end_word();
  return count;
}

std::string stored_title(std::string title) {
  for (char& b : title)
    if (b == '"') b = '\'';
  return title;
}

std::string extract_title(const std::string& path, const std::string& name) {
  size_t slash = name.rfind('/');
  std::string fallback = slash == std::string::npos ? name : name.substr(slash + 1);
  if (fallback.size() > kMaxTitle) fallback.resize(kMaxTitle);

  // The title is near the start: a small buffer spares reading and clearing
  // a large one for every file.
  constexpr size_t kTitleBuffer = 4096;
  ByteReader in(kTitleBuffer);
  if (!in.open_regular(path)) return fallback;
  // The closing title tag must come before the twelfth newline outside tags.
  constexpr int kMaxNewlines = 12;
  std::string title;
  bool collecting = false;
  int newlines = 0;
  while (true) {
    int c = in.get();
    if (c < 0) return fallback;
    if (c == '<') {
      // A tag holds no '>' but its last byte, so it contains "<title>" or
      // "</title>" only as its ending: its last 8 bytes decide.
      std::string tail = "<";
      while ((c = in.get()) != '>') {
        if (c < 0) return fallback;
        tail.push_back(static_cast<char>(c));
        if (tail.size() > 7) tail.erase(0, 1);
      }
      tail.push_back('>');
      auto ends_with = [&](std::string_view word) {
        return tail.size() >= word.size() &&
               starts_nocase(std::string_view(tail).substr(tail.size() - word.size()), word);
      };
      if (ends_with("</title>")) break;
      collecting = ends_with("<title>");
      continue;
    }
    if (c == '\n' && ++newlines >= kMaxNewlines) return fallback;
    if (!collecting) continue;
    char b = c == '\n' ? ' ' : static_cast<char>(c);
    // Leading white space and double quotes are dropped as they come.
    if (title.empty() && (is_space(static_cast<unsigned char>(b)) || b == '"')) continue;
    if (title.size() < kMaxTitle) title.push_back(b);
  }

  while (!title.empty() && (is_space(static_cast<unsigned char>(title.back())) || title.back() == '"'))
    title.pop_back();
  return title.empty() ? fallback : stored_title(std::move(title));
}

}  // namespace kwest
