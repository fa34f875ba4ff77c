#include "text/parser.h"

#include "core/chars.h"
#include "core/structure_flags.h"
#include "core/text.h"
#include "driver/engine.h"
#include "text/meta_tags.h"

namespace kwest {

namespace {

bool equals_nocase(std::string_view a, std::string_view b) { return a.size() == b.size() && starts_nocase(a, b); }

bool is_h(char c) { return c == 'h' || c == 'H'; }

int emphasis_of(int structure) { return (structure & (IN_TITLE | IN_HEADER)) ? 5 : 0; }

}  // namespace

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
  if (name.size() >= 2 && is_h(name[0]) && is_digit(static_cast<unsigned char>(name[1])))
    return structure | IN_HEADER;
  if (is("/em") || is("/strong")) return structure & ~IN_EMPHASIZED;
  if (is("em") || is("strong") || is("b") || is("i")) return structure | IN_EMPHASIZED;
  if (is("/b") || is("/i")) return structure & ~IN_EMPHASIZED;
  return structure;
}

int index_text_words(const WordFiler& filer, std::string_view text, int32_t file_number, int32_t emphasis) {
  if (text.size() > kMaxTitleText) text = text.substr(0, kMaxTitleText);
  return filer.for_each_word(text, [&](std::string& word) {
    filer.file_text_word(word, file_number, emphasis, IN_FILE, 1);
  });
}

int index_comment_words(const WordFiler& filer, std::string_view tag, int32_t file_number, int32_t structure,
                        int32_t meta_id) {
  std::string_view text = tag.empty() ? tag : tag.substr(1);
  return filer.for_each_word(text, [&](std::string& word) {
    filer.file_comment_word(word, file_number, structure, meta_id);
  });
}

DocumentParser::DocumentParser(Engine& engine) : DocumentParser(engine, nullptr) {}
DocumentParser::DocumentParser(Engine& engine, WordSink& sink) : DocumentParser(engine, &sink) {}

// store_sink_ is declared before filer_, so it is built when the filer takes it.
DocumentParser::DocumentParser(Engine& engine, WordSink* sink)
    : engine_(engine),
      rules_(engine.settings),
      store_sink_(engine.store),
      filer_(rules_, engine.stop_words, engine.settings.use_stemming, sink ? *sink : store_sink_) {
  word_.reserve(kMaxWord + 1);
  tag_.reserve(kMaxTag + 1);
}

int DocumentParser::parse(ByteReader& stream, const std::string& path, const std::string& title,
                          bool no_contents) {
  IndexStore& store = engine_.store;
  int64_t size = stream.size();
  if (no_contents) {
    store.add_file_entry(path, title, size);
    int32_t file_number = store.next_file_number();
    store.set_file_word_count(file_number, 100);
    return index_text_words(filer_, title, file_number, 0);
  }

  // Nothing else is appended to the file list while this document is read,
  // so the entry stays where it is.
  FileEntry& entry = store.add_file_entry(path, title, size);
  int32_t file_number = store.next_file_number();
  const bool index_comments = engine_.settings.index_comments != 0;
  int count = 0;
  int structure = IN_FILE;
  int emphasis = 0;
  int meta_id = 1;
  bool in_word = false;
  word_.clear();
  found_.clear();

  auto end_word = [&] {
    if (filer_.file_text_word(word_, file_number, emphasis, structure, meta_id)) ++count;
    word_.clear();
    in_word = false;
  };

  while (true) {
    int c = stream.get();
    if (c < 0) break;
    if (filer_.is_word_char(static_cast<unsigned char>(c))) {
      in_word = true;
      if (word_.size() < kMaxWord) word_.push_back(static_cast<char>(c));
    } else if (in_word) {
      end_word();
    }
    if (c != '<') continue;

    // A '>' ends the tag unless the byte read just before it is a backslash.
    // Only the first kMaxTag bytes are kept; the end of the stream inside a
    // tag ends the document and the unfinished tag is ignored.
    tag_.clear();
    int previous = -1;
    bool complete = false;
    while ((c = stream.get()) >= 0) {
      if (c == '>' && previous != '\\') {
        complete = true;
        break;
      }
      if (tag_.size() < kMaxTag) tag_.push_back(static_cast<char>(c));
      previous = c;
    }
    if (!complete) break;

    structure = update_structure(tag_, structure);
    const bool bang = !tag_.empty() && tag_[0] == '!';
    if (bang && contains_nocase(tag_, "META") &&
        (contains_nocase(tag_, "START") || contains_nocase(tag_, "END"))) {
      meta_id = contains_nocase(tag_, "START") ? tag_meta_name_id(tag_, engine_.meta_names) : 1;
    } else if (!bang && contains_nocase(tag_, "META") && contains_nocase(tag_, "NAME") &&
               contains_nocase(tag_, "CONTENT")) {
      count += index_meta_tag(filer_, engine_.meta_names, tag_, file_number, structure, found_);
    } else if (bang && index_comments) {
      count += index_comment_words(filer_, tag_, file_number, structure, 1);
    }
    emphasis = emphasis_of(structure);
  }
  if (in_word) end_word();

  add_doc_properties(entry.properties, std::move(found_));
  store.set_file_word_count(file_number, count);
  return count;
}

int parse_document(Engine& engine, ByteReader& stream, const std::string& path, const std::string& title,
                   bool no_contents) {
  DocumentParser parser(engine);
  return parser.parse(stream, path, title, no_contents);
}

std::string extract_title(const std::string& path, const std::string& name) {
  size_t slash = name.rfind('/');
  std::string fallback = slash == std::string::npos ? name : name.substr(slash + 1);
  if (fallback.size() > kMaxTitle) fallback.resize(kMaxTitle);

  ByteReader in;
  if (!in.open(path)) return fallback;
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
        return tail.size() >= word.size() && starts_nocase(std::string_view(tail).substr(tail.size() - word.size()), word);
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
  for (char& b : title)
    if (b == '"') b = '\'';
  return title.empty() ? fallback : title;
}

}  // namespace kwest
