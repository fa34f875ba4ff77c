// Replace rules rewrite the path of every indexed document before it is
// stored, and the engine's two regular-expression operations serve them and
// the file rules of the file-system source. Patterns are POSIX extended
// regular expressions, case-sensitive; a replacement is literal text.
#pragma once

#include <regex.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kwest {

class Output;

// Paths being rewritten, and every intermediate result, hold at most this many bytes.
constexpr size_t kMaxPath = 1999;

// Compiles each pattern once per run; a pattern that does not compile, or
// that the pattern check refuses before compiling, is remembered as illegal.
class RegexCache {
 public:
  RegexCache() = default;
  RegexCache(const RegexCache&) = delete;
  RegexCache& operator=(const RegexCache&) = delete;
  ~RegexCache();

  // The compiled pattern, or nullptr when it does not compile.
  const regex_t* get(const std::string& pattern);

 private:
  std::unordered_map<std::string, std::unique_ptr<regex_t>> compiled_;  // null: illegal
};

// The text with every match of the pattern replaced, left to right; the text
// unchanged when the pattern does not compile, does not match, or the result
// would grow past kMaxPath bytes.
std::string regex_replace_all(const std::string& text, const std::string& pattern, std::string_view replacement,
                              RegexCache& cache);

// True when the pattern compiles and matches somewhere in the text.
bool regex_matches(const std::string& text, const std::string& pattern, RegexCache& cache);

// The first replace pattern of the rule list that does not compile, or
// nullptr when all do. The configuration reader ends the run on one.
const std::string* find_illegal_replace_pattern(const std::vector<std::string>& rules, RegexCache& cache);

// The line that reports an illegal pattern: "Illegal regular expression",
// the pattern and, for a pattern that the pattern check refused, the reason
// in parentheses.
std::string illegal_pattern_message(const std::string& pattern);

// Prints that line on out and ends the run as an illegal replace pattern does.
[[noreturn]] void end_with_illegal_pattern(Output& out, const std::string& pattern);

// The path rewritten by the rule list, in list order.
std::string apply_replace_rules(const std::vector<std::string>& rules, const std::string& path, RegexCache& cache);

}  // namespace kwest
