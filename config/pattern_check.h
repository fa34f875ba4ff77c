// The pattern check that runs before any regular expression is compiled. The
// system's compiler copies a repeated item once per repetition and doubles it
// for every stacked quantifier, and back references make matching exponential,
// so a short hostile pattern in a configuration file can take gigabytes or
// minutes. A pattern that the check refuses is treated as an illegal one.
#pragma once

#include <string>
#include <string_view>

namespace kwest {

// Patterns longer than this are refused: real path patterns are short, and a
// long one multiplies what every bounded repeat costs.
constexpr size_t kMaxPatternLength = 1000;
// The copies of one item that nested repeats may ask for: {0,255} alone
// passes, {0,255} inside {0,255} does not.
constexpr long kMaxRepeatProduct = 1000;
// The items of the whole pattern once every repeat is written out.
constexpr long kMaxExpandedItems = 20000;
// Groups nest no deeper than this.
constexpr int kMaxGroupDepth = 50;

// Why the pattern is refused (a short phrase such as "a quantifier is applied
// to a repeated item"), or empty when it may be compiled. Patterns that the
// check passes may still be illegal for the compiler.
std::string pattern_refusal(std::string_view pattern);

}  // namespace kwest
