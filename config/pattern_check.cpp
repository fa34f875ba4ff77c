#include "config/pattern_check.h"

#include <algorithm>
#include <string>

#include "core/chars.h"

namespace kwest {
namespace {

// What a part of a pattern costs once compiled: the items it becomes with
// every repeat written out, and the largest number of copies that nested
// repeats make of one item in it. Both stop growing just past their limits.
struct Cost {
  long items = 0;
  long copies = 1;
};

long capped_product(long a, long b, long cap) { return a > cap / std::max(b, 1L) ? cap + 1 : a * b; }

// Reads an extended regular expression the way the compiler groups it:
// alternatives of sequences of items, each item with its quantifiers.
class PatternScan {
 public:
  explicit PatternScan(std::string_view pattern) : p_(pattern) {}

  std::string refusal() {
    if (p_.size() > kMaxPatternLength) return "longer than " + std::to_string(kMaxPatternLength) + " bytes";
    const Cost cost = alternatives(0);
    if (!refusal_.empty()) return refusal_;
    if (cost.items > kMaxExpandedItems)
      return "its repeats write out more than " + std::to_string(kMaxExpandedItems) + " items";
    return {};
  }

 private:
  bool at(char c) const { return pos_ < p_.size() && p_[pos_] == c; }

  Cost alternatives(int depth) {
    Cost total = sequence(depth);
    while (refusal_.empty() && at('|')) {
      ++pos_;
      const Cost next = sequence(depth);
      total.items = std::min(total.items + next.items, kMaxExpandedItems + 1);
      total.copies = std::max(total.copies, next.copies);
    }
    return total;
  }

  Cost sequence(int depth) {
    Cost total;
    while (refusal_.empty() && pos_ < p_.size() && !at('|') && !(depth > 0 && at(')'))) {
      Cost item = atom(depth);
      int quantifiers = 0;
      long factor = 0;
      while (refusal_.empty() && quantifier(factor)) {
        if (++quantifiers > 1) refusal_ = "a quantifier is applied to a repeated item";
        item.items = capped_product(item.items, factor, kMaxExpandedItems);
        item.copies = capped_product(item.copies, factor, kMaxRepeatProduct);
      }
      if (item.copies > kMaxRepeatProduct && refusal_.empty())
        refusal_ = "repetition bounds multiply past " + std::to_string(kMaxRepeatProduct);
      total.items = std::min(total.items + item.items, kMaxExpandedItems + 1);
      total.copies = std::max(total.copies, item.copies);
    }
    return total;
  }

  Cost atom(int depth) {
    const char c = p_[pos_++];
    if (c == '(') {
      if (depth + 1 > kMaxGroupDepth) {
        refusal_ = "groups nest deeper than " + std::to_string(kMaxGroupDepth);
        return {};
      }
      const Cost inside = alternatives(depth + 1);
      if (at(')')) ++pos_;
      return {std::max(inside.items, 1L), inside.copies};
    }
    if (c == '[') {
      skip_bracket();
    } else if (c == '\\' && pos_ < p_.size()) {
      if (p_[pos_] >= '1' && p_[pos_] <= '9') refusal_ = "back references are not allowed";
      ++pos_;
    }
    return {1, 1};
  }

  // Moves past a bracket expression whose '[' was read: a ']' first in the
  // list is a member, and "[:", "[=" and "[." open classes that end at
  // ":]", "=]" and ".]".
  void skip_bracket() {
    if (at('^')) ++pos_;
    if (at(']')) ++pos_;
    while (pos_ < p_.size() && !at(']')) {
      if (at('[') && pos_ + 1 < p_.size() && (p_[pos_ + 1] == ':' || p_[pos_ + 1] == '=' || p_[pos_ + 1] == '.')) {
        const char kind = p_[pos_ + 1];
        const size_t end = p_.find(std::string{kind, ']'}, pos_ + 2);
        pos_ = end == std::string_view::npos ? p_.size() : end + 2;
        continue;
      }
      ++pos_;
    }
    if (at(']')) ++pos_;
  }

  // Reads a quantifier into the number of copies of its item that the
  // compiler makes; false, reading nothing, when none follows.
  bool quantifier(long& factor) {
    if (at('*') || at('?')) {
      ++pos_;
      factor = 1;
      return true;
    }
    if (at('+')) {
      ++pos_;
      factor = 2;
      return true;
    }
    if (!at('{')) return false;
    size_t i = pos_ + 1;
    long low = 0, high = -1;
    if (!number(i, low)) return false;
    if (i < p_.size() && p_[i] == ',') {
      ++i;
      if (!number(i, high))
        high = -1;
      else if (high < low)
        high = low;
      if (high < 0) high = low + 1;  // {m,}: the item, m times, then a star
    } else {
      high = low;
    }
    if (i >= p_.size() || p_[i] != '}') return false;
    pos_ = i + 1;
    factor = std::max(high, 1L);
    return true;
  }

  // Reads decimal digits at i; false when there are none.
  bool number(size_t& i, long& value) const {
    const size_t start = i;
    value = 0;
    for (; i < p_.size() && is_digit(static_cast<unsigned char>(p_[i])); ++i)
      value = std::min(value * 10 + (p_[i] - '0'), kMaxExpandedItems + 1);
    return i > start;
  }

  std::string_view p_;
  size_t pos_ = 0;
  std::string refusal_;
};

}  // namespace

std::string pattern_refusal(std::string_view pattern) { return PatternScan(pattern).refusal(); }

}  // namespace kwest
