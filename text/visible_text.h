// The text that a reader of a page sees, as the stored text keeps it: the
// title, the headings and the body apart, with character references decoded,
// tags, comments, scripts and style sheets left out, and white space made
// single blanks (a line break between headings and between blocks).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kwest {

struct VisibleText {
  std::string title;
  std::string headings;  // the text of h1 to h6, one heading a line
  std::string body;      // everything else that a page shows
};

// The body is cut at this many bytes (at a character boundary): enough for
// excerpts, phrases and ranking of even a long manual page.
constexpr size_t kMaxVisibleBody = size_t{1} << 20;

// The visible text of a document in UTF-8 (HTML or plain text alike: a plain
// text holds no tags). title is the title that the index stores for it (already decoded).
VisibleText visible_text(std::string_view utf8, std::string_view title);

}  // namespace kwest
