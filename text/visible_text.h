// The text that a reader of a page sees, as the stored text keeps it: the
// title, the headings and the body apart, with character references decoded,
// tags, comments, scripts and style sheets left out, and white space made
// single blanks (a line break between headings and between blocks).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kwest {

struct VisibleText {
  std::string title;
  std::string headings;  // the text of h1 to h6, one heading a line
  std::string body;      // everything else that a page shows
  // The statistics that ranking needs, encoded (encode_word_counts): each
  // word as the index made it with its count in each field, and the fields'
  // lengths in words. Empty when not made.
  std::string counts{};
};

// The fields of a text, in the order of the counts.
constexpr int kTextFields = 3;  // title, headings, body

// The word counts of a text, decoded.
struct WordCounts {
  std::array<int64_t, kTextFields> length{};
  std::vector<std::pair<std::string, std::array<int64_t, kTextFields>>> words;  // in byte order
};

// Encodes counts for VisibleText::counts; decode_word_counts reads them back
// (false for bytes that are no counts).
std::string encode_word_counts(const WordCounts& counts);
bool decode_word_counts(std::string_view bytes, WordCounts& counts);

// Reads encoded counts without copying them: the fields' lengths, then
// visit(word, counts) for each word. False for bytes that are no counts.
bool read_word_counts(std::string_view bytes, std::array<int64_t, kTextFields>& length,
                      const std::function<void(std::string_view, const std::array<int64_t, kTextFields>&)>& visit);

class UnicodeWords;
// The encoded counts of the text's words, made as `words` makes index words.
std::string count_words(const VisibleText& text, UnicodeWords& words);

// The body is cut at this many bytes (at a character boundary): enough for
// excerpts, phrases and ranking of even a long manual page.
constexpr size_t kMaxVisibleBody = size_t{1} << 20;

// The visible text of a document in UTF-8 (HTML or plain text alike: a plain
// text holds no tags). title is the title that the index stores for it (already decoded).
VisibleText visible_text(std::string_view utf8, std::string_view title);

}  // namespace kwest
