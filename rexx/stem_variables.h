// Turning the text that a call captured into REXX stem variables: one
// variable per complete line (STEM.1, STEM.2, ...) and STEM.0 with their
// count. Names are upper-cased (a to z only), as REXX symbols are.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kwest {

// The longest stem name the library accepts.
constexpr size_t kMaxStemName = 40;

// Sets one REXX variable by its name; the library passes each request to the
// interpreter's variable pool.
using SetVariable = std::function<void(std::string_view name, std::string_view value)>;

// stem + "." + tail, upper-cased (a to z only).
std::string stem_variable_name(std::string_view stem, std::string_view tail);

// Sets STEM.n to the n-th line of the text (without its newline), for every
// line that ends in a newline; text after the last newline is not stored.
// Then sets STEM.0 to the number of lines stored. Returns that number.
size_t set_stem_variables(std::string_view stem, std::string_view text, const SetVariable& set);

}  // namespace kwest
