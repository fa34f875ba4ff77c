/*
 * Walks the text from newline to newline, giving each line the next number, and sets the count
 * last, so "a\nb" sets STEM.1 to "a" and STEM.0 to "1".
 */
#include "rexx/stem_variables.h"

namespace kwest {

std::string stem_variable_name(std::string_view stem, std::string_view tail) {
  std::string name;
  name.reserve(stem.size() + 1 + tail.size());
  name.append(stem);
  name.push_back('.');
  name.append(tail);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

size_t set_stem_variables(std::string_view stem, std::string_view text, const SetVariable& set) {
  size_t count = 0;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
    ++count;
    set(stem_variable_name(stem, std::to_string(count)), text.substr(start, end - start));
    // Two newlines in a row give an empty line, which takes a number too.
    start = end + 1;
  }
  set(stem_variable_name(stem, "0"), std::to_string(count));
  return count;
}

}  // namespace kwest
