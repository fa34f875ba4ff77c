#include "text/parser.h"

#include <algorithm>

#include "core/chars.h"
#include "core/structure_flags.h"
#include "core/text.h"
#include "text/meta_tags.h"
#include "text/unicode_parser.h"

namespace kwest {

namespace {

bool is_h(char c) { return c == 'h' || c == 'H'; }

// A tag name of at most eight bytes as one number, byte k in bits 8k to 8k + 7.
constexpr uint64_t packed_name(std::string_view name) {
  uint64_t packed = 0;
  for (size_t k = 0; k < name.size(); ++k)
    packed |= static_cast<uint64_t>(static_cast<unsigned char>(name[k])) << (8 * k);
  return packed;
}

}  // namespace

int emphasis_of(int structure) { return (structure & (IN_TITLE | IN_HEADER)) ? kTitleEmphasis : 0; }

void keep_bytes(std::string& kept, std::string_view bytes, size_t limit) {
  if (kept.size() < limit) kept.append(bytes.substr(0, limit - kept.size()));
}

TagAction tag_action(std::string_view tag, bool index_comments) {
  // The words looked for overlap only as "NAMETA": a tag shorter than
  // "!METAEND" or "NAMETACONTENT" holds no such set of them, and is not
  // searched.
  constexpr size_t kShortestMetaComment = 8;
  constexpr size_t kShortestMetaTag = 13;
  const bool bang = !tag.empty() && tag[0] == '!';
  if (bang && tag.size() >= kShortestMetaComment && contains_nocase(tag, "META") &&
      (contains_nocase(tag, "START") || contains_nocase(tag, "END")))
    return contains_nocase(tag, "START") ? TagAction::kMetaStart : TagAction::kMetaEnd;
  if (!bang && tag.size() >= kShortestMetaTag && contains_nocase(tag, "META") && contains_nocase(tag, "NAME") &&
      contains_nocase(tag, "CONTENT"))
    return TagAction::kMetaTag;
  if (bang && index_comments) return TagAction::kComment;
  return TagAction::kNone;
}

int update_structure(std::string_view tag, int structure) {
  // The name is the tag's text up to its first white space.
  const bool closing = !tag.empty() && tag[0] == '/';
  const std::string_view after = tag.substr(closing ? 1 : 0);
  // h<digit> starts a heading whatever follows it.
  if (after.size() >= 2 && is_h(after[0]) && is_digit(static_cast<unsigned char>(after[1])))
    return closing ? structure & ~IN_HEADER : structure | IN_HEADER;
  // The other names are whole tag names of at most six letters: no more of
  // the name is looked at, and it is folded into one number, byte k in bits
  // 8k to 8k + 7, to be compared with each name's.
  constexpr size_t kLongest = 6;
  uint64_t folded = 0;
  size_t size = 0;
  for (; size < after.size() && !is_space(static_cast<unsigned char>(after[size])); ++size) {
    if (size == kLongest) return structure;
    folded |= static_cast<uint64_t>(fold(static_cast<unsigned char>(after[size]))) << (8 * size);
  }
  int bit = 0;
  switch (size) {
    case 1:
      bit = folded == packed_name("b") || folded == packed_name("i") ? IN_EMPHASIZED : 0;
      break;
    case 2:
      bit = folded == packed_name("em") ? IN_EMPHASIZED : 0;
      break;
    case 4:
      bit = folded == packed_name("head") ? IN_HEAD : folded == packed_name("body") ? IN_BODY : 0;
      break;
    case 5:
      bit = folded == packed_name("title") ? IN_TITLE : 0;
      break;
    case 6:
      bit = folded == packed_name("strong") ? IN_EMPHASIZED : 0;
      break;
    default:
      break;
  }
  if (bit == 0) return structure;
  return closing ? structure & ~bit : structure | bit;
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
  tag_.reserve(kMaxTag + 1);
  for (int c = 0; c < 256; ++c) {
    const bool word = rules_.is_word_char(static_cast<unsigned char>(c));
    if (c == '<')
      kinds_[c] = word ? ByteKind::kWordTagOpen : ByteKind::kTagOpen;
    else if (c == '&')
      kinds_[c] = word ? ByteKind::kWordAmpersand : ByteKind::kOther;
    else
      kinds_[c] = word ? ByteKind::kWord : ByteKind::kOther;
    if (kinds_[c] == ByteKind::kWord) word_bytes_[c] = fold_char(static_cast<char>(c));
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
  // Inside a tag: where it starts in the window, or kInTagText once it went
  // on past a window and its text is kept in tag_.
  constexpr size_t kInTagText = SIZE_MAX;
  size_t tag_start = 0;
  int previous = -1;  // inside a tag: the byte before, -1 right after the '<'
  word_.clear();

  auto end_word = [&] {
    if (filer.file_cut_word(word_, emphasis, structure, meta_id)) ++count;
    word_.clear();
    in_word = false;
  };
  auto end_tag = [&](std::string_view tag) {
    structure = update_structure(tag, structure);
    switch (tag_action(tag, index_comments)) {
      case TagAction::kMetaStart:
        meta_id = tag_meta_name_id(tag, context_.meta_names);
        break;
      case TagAction::kMetaEnd:
        meta_id = kNoMetaName;
        break;
      case TagAction::kMetaTag:
        count += index_meta_tag(filer, context_.meta_names, tag, structure, found);
        break;
      case TagAction::kComment:
        count += index_comment_words(filer, tag, structure, kNoMetaName);
        break;
      case TagAction::kNone:
        break;
    }
    emphasis = emphasis_of(structure);
  };

  // The document is scanned one buffer window at a time; a word or a tag may
  // go on from one window into the next. A tag within one window is looked
  // at where it lies; only one that goes on past it is copied.
  for (std::string_view window; !(window = stream.window()).empty(); stream.advance(window.size())) {
    const size_t n = window.size();
    size_t i = 0;
    while (i < n) {
      if (in_tag) {
        // A '>' ends the tag unless the byte read just before it is a
        // backslash. Only the first kMaxTag bytes are kept.
        const size_t close = window.find('>', i);
        const size_t stop = close == std::string_view::npos ? n : close;
        if (tag_start == kInTagText) keep_bytes(tag_, window.substr(i, stop - i), kMaxTag);
        if (stop > i) previous = static_cast<unsigned char>(window[stop - 1]);
        if (close == std::string_view::npos) break;
        i = close + 1;
        if (previous == '\\') {
          // The '>' is part of the tag (in the window, it already lies there).
          if (tag_start == kInTagText) keep_bytes(tag_, ">", kMaxTag);
          previous = '>';
        } else {
          in_tag = false;
          end_tag(tag_start == kInTagText ? std::string_view(tag_)
                                          : window.substr(tag_start, std::min(close - tag_start, kMaxTag)));
        }
        continue;
      }
      const ByteKind kind = kinds_[static_cast<unsigned char>(window[i])];
      if (kind == ByteKind::kWord) {
        // Each byte of a word is looked at once: kept, folded, and the run goes on.
        i += word_.take(window.substr(i), word_bytes_);
        in_word = true;
        continue;
      }
      if (kind == ByteKind::kWordAmpersand) {
        word_.push('&', '&');
        in_word = true;
        ++i;
        continue;
      }
      if (kind == ByteKind::kOther) {
        if (in_word) end_word();
        // The bytes between words and tags are passed over in one run.
        ++i;
        while (i < n && kinds_[static_cast<unsigned char>(window[i])] == ByteKind::kOther) ++i;
        continue;
      }
      if (kind == ByteKind::kWordTagOpen) {
        // A '<' configured as a word character belongs to the word, which
        // goes on after the tag.
        word_.push('<', '<');
        in_word = true;
      } else if (in_word) {
        end_word();
      }
      in_tag = true;
      tag_start = i + 1;
      previous = -1;
      ++i;
    }
    // A tag that goes on into the next window keeps its text so far.
    if (in_tag && tag_start != kInTagText) {
      tag_.assign(window.substr(tag_start, std::min(n - tag_start, kMaxTag)));
      tag_start = kInTagText;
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

namespace {

std::string fallback_title(const std::string& name) {
  size_t slash = name.rfind('/');
  std::string fallback = slash == std::string::npos ? name : name.substr(slash + 1);
  if (fallback.size() > kMaxTitle) fallback.resize(kMaxTitle);
  return fallback;
}

}  // namespace

std::string extract_title(const std::string& path, const std::string& name) {
  // The title is near the start: a small buffer spares reading and clearing
  // a large one for every file.
  constexpr size_t kTitleBuffer = 4096;
  ByteReader in(kTitleBuffer);
  if (!in.open_regular(path)) return fallback_title(name);
  return extract_title(in, name);
}

std::string extract_title_and_rewind(ByteReader& stream, const std::string& name) {
  std::string title = extract_title(stream, name);
  // The title is near the start, so this is most often within the bytes read.
  stream.seek(0);
  return title;
}

std::string extract_title(ByteReader& in, const std::string& name) {
  const std::string fallback = fallback_title(name);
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
