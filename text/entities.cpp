#include "text/entities.h"

namespace kwest {

std::string convert_entities(std::string_view word, int) { return std::string(word); }
std::string replace_all(std::string_view text, std::string_view, std::string_view) { return std::string(text); }

}  // namespace kwest
