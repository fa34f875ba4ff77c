/*
 * Splits a page into title, heading and body text, and packs the word counts of those fields into
 * a compact byte string. visible_text scans once from left to right, gathering raw text in a piece
 * that is decoded and handed to a collector whenever a tag or comment interrupts it. count_words
 * then runs the three fields through the caller's UnicodeWords and encodes the totals.
 * read_word_counts walks the same byte layout back, so the encoder and the reader must change
 * together.
 */
#include "text/visible_text.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "core/chars.h"
#include "text/charset.h"
#include "text/references.h"
#include "text/unicode_words.h"

namespace kwest {
namespace {

// The lower-case name of the tag that starts at text[0] == '<' (after an
// optional '/'), and whether it closes.
struct TagName {
  std::string name;
  bool closing = false;
};

TagName tag_name(std::string_view tag) {
  TagName t;
  size_t i = 1;
  if (i < tag.size() && tag[i] == '/') {
    t.closing = true;
    ++i;
  }
  // The name ends at the first byte that is no letter or digit, so "<br/>" gives "br" and
  // "<!DOCTYPE" gives an empty name. Every name tested below is shorter than 16 bytes, so a name
  // cut off here matches none of them.
  while (i < tag.size() && t.name.size() < 16) {
    const unsigned char c = static_cast<unsigned char>(tag[i]);
    if (!is_letter(c) && !is_digit(c)) break;
    t.name.push_back(static_cast<char>(fold(c)));
    ++i;
  }
  return t;
}

bool is_heading(const std::string& name) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// Tags after which the text goes on in a new block: words on both sides
// never join, and excerpts read better with the break.
bool is_block(const std::string& name) {
  static constexpr std::array<std::string_view, 30> blocks = {
      "p",     "div",  "br",    "li",  "ul",         "ol",      "dl",      "dt",     "dd",     "tr",
      "td",    "th",   "table", "pre", "blockquote", "section", "article", "header", "footer", "nav",
      "aside", "main", "form",  "hr",  "h1",         "h2",      "h3",      "h4",     "h5",     "h6"};
  for (std::string_view b : blocks)
    if (name == b) return true;
  return false;
}

// Appends text with its white space made single blanks.
class Collector {
 public:
  explicit Collector(std::string& out, size_t limit) : out_(out), limit_(limit) {}
  // The pending blank outlives the call, so white space that ends one piece and starts the next
  // still becomes one blank, and trailing white space is never written. Without white space two
  // pieces join: "<b>w</b>ord" gives "word".
  void add(std::string_view text) {
    for (char c : text) {
      if (out_.size() >= limit_) return;
      const unsigned char b = static_cast<unsigned char>(c);
      if (b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f') {
        space_ = !out_.empty();
        continue;
      }
      if (space_) out_.push_back(' ');
      space_ = false;
      out_.push_back(c);
    }
  }
  // A break between blocks: never two in a row, none at the start.
  void block() { space_ = !out_.empty(); }
  void line() {
    if (!out_.empty() && out_.back() != '\n') out_.push_back('\n');
    space_ = false;
  }

 private:
  std::string& out_;
  size_t limit_;
  bool space_ = false;
};

// The text cut to at most limit bytes without splitting a UTF-8 sequence.
void cut_utf8(std::string& text, size_t limit) { text.resize(utf8_prefix(text, limit).size()); }

}  // namespace

VisibleText visible_text(std::string_view text, std::string_view title) {
  VisibleText out;
  out.title = std::string(title);
  // The 4 spare bytes matter for the final cut: a UTF-8 character broken off at the collector's
  // limit starts beyond kMaxVisibleBody, so cut_utf8 drops it whole.
  Collector body(out.body, kMaxVisibleBody + 4);
  Collector headings(out.headings, kMaxVisibleBody + 4);
  std::string piece;
  enum class Skip { kNone, kScript, kStyle, kTitle };
  Skip skip = Skip::kNone;
  int heading = 0;
  size_t i = 0;
  // References are decoded only after the tags have been found, so "&lt;b&gt;" comes out as the
  // text "<b>" and is not taken for a tag.
  auto flush = [&] {
    if (piece.empty()) return;
    const std::string decoded = decode_references(piece);
    piece.clear();
    if (skip != Skip::kNone) return;
    (heading > 0 ? headings : body).add(decoded);
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c != '<') {
      const size_t next = text.find('<', i);
      const size_t end = next == std::string_view::npos ? text.size() : next;
      if (skip == Skip::kNone) piece.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    // A comment adds no blank, so "wo<!-- x -->rd" stays one word; one that is never closed hides
    // the rest of the text.
    if (text.compare(i, 4, "<!--") == 0) {
      flush();
      const size_t end = text.find("-->", i + 4);
      i = end == std::string_view::npos ? text.size() : end + 3;
      continue;
    }
    // A '<' that opens no tag ("3 < 4") is text.
    const unsigned char after = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (!is_letter(after) && after != '/' && after != '!' && after != '?') {
      if (skip == Skip::kNone) piece.push_back('<');
      ++i;
      continue;
    }
    const size_t close = text.find('>', i + 1);
    if (close == std::string_view::npos) break;  // a tag never closed hides the rest, as in a browser
    const std::string_view tag = text.substr(i, close + 1 - i);
    i = close + 1;
    const TagName t = tag_name(tag);
    // Must come before skip and heading change, because the gathered text belongs to the state in
    // force before this tag.
    flush();
    if (t.name == "script") skip = t.closing ? Skip::kNone : Skip::kScript;
    if (t.name == "style") skip = t.closing ? Skip::kNone : Skip::kStyle;
    // The title element is skipped because the title arrives as an argument.
    if (t.name == "title") skip = t.closing ? Skip::kNone : Skip::kTitle;
    if (is_heading(t.name)) {
      heading = t.closing ? 0 : 1;
      headings.line();
    }
    // Headings are blocks too, so the body gets a blank where one was taken out: "a<h1>T</h1>b"
    // leaves "a b".
    if (is_block(t.name)) body.block();
  }
  flush();
  cut_utf8(out.body, kMaxVisibleBody);
  cut_utf8(out.headings, kMaxVisibleBody);
  // The closing tag of the last heading leaves a line break; line() never writes two in a row, so
  // one removal is enough.
  if (!out.headings.empty() && out.headings.back() == '\n') out.headings.pop_back();
  return out;
}

namespace {

// Seven bits a byte, lowest first, the high bit set on all but the last: 300 becomes 0xAC 0x02.
void put_varint(std::string& out, uint64_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

// Takes the bytes it reads off the front of the input, even on failure. Fails when the input ends
// inside a number or a tenth byte still announces another.
bool get_varint(std::string_view& in, uint64_t& n) {
  n = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (in.empty()) return false;
    const unsigned char b = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    n |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

}  // namespace

// Layout: the field lengths, the number of words, then for each word its size, its bytes and one
// count per field. A lone "a" in the title gives 1 0 0, 1, 1 'a' 1 0 0.
std::string encode_word_counts(const WordCounts& counts) {
  std::string out;
  for (int64_t n : counts.length) put_varint(out, static_cast<uint64_t>(n));
  put_varint(out, counts.words.size());
  for (const auto& [word, by_field] : counts.words) {
    put_varint(out, word.size());
    out += word;
    for (int64_t n : by_field) put_varint(out, static_cast<uint64_t>(n));
  }
  return out;
}

std::string count_words(const VisibleText& text, UnicodeWords& words) {
  WordCounts counts;
  std::unordered_map<std::string, std::array<int64_t, kTextFields>> by_word;
  const std::string* fields[kTextFields] = {&text.title, &text.headings, &text.body};
  for (int f = 0; f < kTextFields; ++f) {
    words.for_each_word(*fields[f], [&](std::string& w) {
      words.make_word(w);
      // A word that the pipeline empties counts nowhere, which keeps each field's length equal to
      // the sum of its word counts.
      if (w.empty()) return;
      ++counts.length[f];
      ++by_word[w][f];
    });
  }
  counts.words.assign(by_word.begin(), by_word.end());
  // The hash map's order is unspecified; sorting makes equal texts encode to equal bytes.
  std::sort(counts.words.begin(), counts.words.end());
  return encode_word_counts(counts);
}

bool read_word_counts(std::string_view in, std::array<int64_t, kTextFields>& length,
                      const std::function<void(std::string_view, const std::array<int64_t, kTextFields>&)>& visit) {
  uint64_t n = 0;
  for (int64_t& l : length) {
    if (!get_varint(in, n)) return false;
    l = static_cast<int64_t>(n);
  }
  uint64_t words = 0;
  // Every word takes more than one byte, so a count above the bytes left is refused before the
  // loop starts.
  if (!get_varint(in, words) || words > in.size()) return false;
  std::array<int64_t, kTextFields> counts{};
  for (uint64_t w = 0; w < words; ++w) {
    if (!get_varint(in, n) || n > in.size()) return false;
    const std::string_view word = in.substr(0, n);
    in.remove_prefix(n);
    for (int64_t& c : counts) {
      if (!get_varint(in, n)) return false;
      c = static_cast<int64_t>(n);
    }
    // The word is a view into the caller's bytes, and visit runs before the rest has been checked,
    // so a false result can follow words already visited.
    visit(word, counts);
  }
  // Bytes left over after the last word also make the input invalid.
  return in.empty();
}

// Clears counts first and copies each word out of the encoded bytes. After a false result, counts
// may hold the part read so far.
bool decode_word_counts(std::string_view in, WordCounts& counts) {
  counts = WordCounts{};
  return read_word_counts(in, counts.length, [&](std::string_view word, const std::array<int64_t, kTextFields>& c) {
    counts.words.emplace_back(std::string(word), c);
  });
}

}  // namespace kwest
