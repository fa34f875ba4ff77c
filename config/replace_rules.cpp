/*
 * Rewrites a path by walking a flat list in which each operation word is followed by its
 * arguments. Replace and remove go through one regular-expression loop, and append and prepend
 * join text and cut it to the limit. Patterns come from the cache, which holds null for an illegal
 * one. The check for illegal patterns walks the list with the same steps as the rewriting, so a
 * change to one operation's argument count must be made in both.
 */
#include "config/replace_rules.h"

#include "config/pattern_check.h"
#include "core/output.h"
#include "core/run_end.h"
#include "core/text.h"

namespace kwest {
namespace {

enum class RuleOp { kNone, kReplace, kAppend, kPrepend, kRemove };

// An operation word names the first operation that it contains, in this order.
RuleOp rule_op(std::string_view word) {
  if (contains_nocase(word, "replace")) return RuleOp::kReplace;
  if (contains_nocase(word, "append")) return RuleOp::kAppend;
  if (contains_nocase(word, "prepend")) return RuleOp::kPrepend;
  if (contains_nocase(word, "remove")) return RuleOp::kRemove;
  return RuleOp::kNone;
}

// Cuts the tail, so an overlong prepend loses the end of the path; a replacement that would pass
// the limit is dropped instead.
std::string limited(std::string text) {
  if (text.size() > kMaxPath) text.resize(kMaxPath);
  return text;
}

}  // namespace

RegexCache::~RegexCache() {
  // The unique_ptr frees only the regex_t itself; what regcomp allocated inside it needs regfree.
  // Null entries never compiled and have nothing to release.
  for (auto& [pattern, compiled] : compiled_)
    if (compiled) regfree(compiled.get());
}

const regex_t* RegexCache::get(const std::string& pattern) {
  auto it = compiled_.find(pattern);
  if (it != compiled_.end()) return it->second.get();
  auto compiled = std::make_unique<regex_t>();
  if (!pattern_refusal(pattern).empty() || regcomp(compiled.get(), pattern.c_str(), REG_EXTENDED) != 0)
    compiled.reset();
  const regex_t* result = compiled.get();
  // The null of an illegal pattern is stored too, so it is not checked again. The returned pointer
  // stays valid while the map grows, because the map holds only the owning pointer.
  compiled_.emplace(pattern, std::move(compiled));
  return result;
}

std::string regex_replace_all(const std::string& text, const std::string& pattern, std::string_view replacement,
                              RegexCache& cache) {
  const regex_t* re = cache.get(pattern);
  if (!re) return text;
  std::string current = text;
  size_t scan = 0;
  regmatch_t match;
  if (regexec(re, current.c_str(), 1, &match, 0) != 0) return text;
  while (true) {
    // Match offsets count from the scan position, not from the start of the text. With "a.b.c",
    // pattern "\." and replacement "--", the first pass gives "a--b.c" and scan 3; the next match,
    // at offset 1, is at 4.
    const size_t start = scan + static_cast<size_t>(match.rm_so);
    const size_t end = scan + static_cast<size_t>(match.rm_eo);
    // The whole result is measured, so that a pattern matching the empty
    // string cannot make the text grow without end.
    if (current.size() - (end - start) + replacement.size() > kMaxPath) return text;
    current.replace(start, end - start, replacement);
    scan = start + replacement.size();
    if (start == end && replacement.empty()) ++scan;  // an empty match replaced by nothing moves on
    // A scan equal to the size still runs once more, on the empty rest, where a pattern such as
    // "$" can match.
    if (scan > current.size()) break;
    if (regexec(re, current.c_str() + scan, 1, &match, 0) != 0) break;
  }
  return current;
}

bool regex_matches(const std::string& text, const std::string& pattern, RegexCache& cache) {
  const regex_t* re = cache.get(pattern);
  return re && regexec(re, text.c_str(), 0, nullptr, 0) == 0;
}

const std::string* find_illegal_replace_pattern(const std::vector<std::string>& rules, RegexCache& cache) {
  for (size_t i = 0; i < rules.size(); ++i) {
    switch (rule_op(rules[i])) {
      case RuleOp::kReplace:
        if (i + 1 < rules.size() && !cache.get(rules[i + 1])) return &rules[i + 1];
        // The loop's own increment makes this three steps, as in apply_replace_rules.
        i += 2;  // the pattern and the replacement
        break;
      case RuleOp::kAppend:
      case RuleOp::kPrepend:
      case RuleOp::kRemove:
        i += 1;
        break;
      case RuleOp::kNone:
        break;
    }
  }
  return nullptr;
}

std::string illegal_pattern_message(const std::string& pattern) {
  // The cache keeps no reason for a null entry, so the check runs again to get it.
  const std::string refusal = pattern_refusal(pattern);
  if (refusal.empty()) return "Illegal regular expression " + pattern + "\n";
  return "Illegal regular expression " + pattern + " (" + refusal + ")\n";
}

void end_with_illegal_pattern(Output& out, const std::string& pattern) {
  out.write(illegal_pattern_message(pattern));
  throw RunEnd::illegal_pattern();
}

std::string apply_replace_rules(const std::vector<std::string>& rules, const std::string& path, RegexCache& cache) {
  if (rules.empty()) return path;
  std::string current = path;
  size_t i = 0;
  while (i < rules.size()) {
    const RuleOp op = rule_op(rules[i]);
    if (i + 1 >= rules.size()) break;  // an operation word with nothing after it
    const std::string& argument = rules[i + 1];
    switch (op) {
      case RuleOp::kReplace: {
        // A replace whose pattern ends the list has an empty replacement, so its matches are
        // deleted.
        std::string_view replacement = i + 2 < rules.size() ? std::string_view(rules[i + 2]) : std::string_view();
        current = regex_replace_all(current, argument, replacement, cache);
        i += 3;
        break;
      }
      case RuleOp::kAppend:
        current = limited(current + argument);
        i += 2;
        break;
      case RuleOp::kPrepend:
        current = limited(argument + current);
        i += 2;
        break;
      case RuleOp::kRemove:
        current = regex_replace_all(current, argument, {}, cache);
        i += 2;
        break;
      case RuleOp::kNone:
        i += 1;
        break;
    }
  }
  return current;
}

}  // namespace kwest
