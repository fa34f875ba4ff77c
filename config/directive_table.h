// A directive table lists the directives of one reader of configuration lines
// in matching order: the first row that finds itself in a line applies it.
// Each row also says what a user can write (name, value kind, default and a
// one-line description), so the directive reference is printed from it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace kwest {

// How a row finds its directive in a line (the directive word is compared
// case-insensitively).
enum class DirectiveMatch {
  kAtStart,   // the line begins with the word and carries a non-empty value (directive_value)
  kLeading,   // the line begins with the word; the values after it, perhaps none
  kAnywhere,  // the word's first occurrence anywhere; the values after it, perhaps none
};

// What a directive's values are, as a reference names them.
enum class DirectiveValue {
  kNumber,      // a decimal integer; no digits read as 0
  kText,        // the value as written, cut to its field's capacity
  kYesNo,       // on when the value holds "yes" anywhere
  kList,        // every value appended in order
  kNames,       // meta or property names
  kStopWords,   // stop words, or the built-in list by its name
  kTwoNumbers,  // a percentage, then a count
};

// How a reference names the match and the value kind.
constexpr std::string_view directive_match_name(DirectiveMatch match) {
  switch (match) {
    case DirectiveMatch::kAtStart:
      return "at the start";
    case DirectiveMatch::kLeading:
      return "at the start, any values";
    case DirectiveMatch::kAnywhere:
      return "anywhere";
  }
  return "";
}
constexpr std::string_view directive_value_name(DirectiveValue kind) {
  switch (kind) {
    case DirectiveValue::kNumber:
      return "number";
    case DirectiveValue::kText:
      return "text";
    case DirectiveValue::kYesNo:
      return "yes/no";
    case DirectiveValue::kList:
      return "list";
    case DirectiveValue::kNames:
      return "names";
    case DirectiveValue::kStopWords:
      return "stop words";
    case DirectiveValue::kTwoNumbers:
      return "two numbers";
  }
  return "";
}

// What a directive changes: the handler that applies a line to the Target,
// and the changed setting's value before any line changes it.
template <typename Target>
struct DirectiveTarget {
  // For kAtStart the value, otherwise the text after the word (or the
  // qualifier), from which the values are read.
  void (*apply)(Target& target, std::string_view values);
  // As a line would carry it: numbers in decimal, yes/no as "yes" or "no",
  // list values separated by blanks, empty for none.
  std::string (*default_value)();
};

// One directive of a reader whose lines change a Target.
template <typename Target>
struct Directive {
  std::string_view name;
  DirectiveMatch match;
  DirectiveValue kind;
  DirectiveTarget<Target> target;
  std::string_view description;  // one line for a reference
  // When not empty, a second word that must also occur anywhere in the line;
  // the values then follow it instead of the name (kAnywhere rows only).
  std::string_view qualifier = {};
};

// The default of a setting that starts empty or has no value of its own.
inline std::string no_default() { return std::string(); }

// The target of a directive with a handler of its own.
template <typename Target>
constexpr DirectiveTarget<Target> handled_by(void (*apply)(Target&, std::string_view),
                                             std::string (*default_value)() = no_default) {
  return {apply, default_value};
}

// The text after the row's word in the line, when the row finds itself there.
template <typename Target>
bool find_directive(const Directive<Target>& row, std::string_view line, std::string& values) {
  if (row.match == DirectiveMatch::kAtStart) return directive_value(line, row.name, values);
  size_t at = 0;
  if (row.match == DirectiveMatch::kLeading) {
    if (!starts_nocase(line, row.name)) return false;
  } else {
    at = find_nocase(line, row.name);
    if (at == kNotFound) return false;
  }
  size_t after = at + row.name.size();
  if (!row.qualifier.empty()) {
    at = find_nocase(line, row.qualifier);
    if (at == kNotFound) return false;
    after = at + row.qualifier.size();
  }
  values.assign(line.substr(after));
  return true;
}

// Applies the line with the first row that finds itself in it. False when
// no row does.
template <typename Target>
bool apply_directive_line(std::span<const Directive<Target>> table, std::string_view line, Target& target) {
  std::string values;
  for (const Directive<Target>& row : table) {
    if (find_directive(row, line, values)) {
      row.target.apply(target, values);
      return true;
    }
  }
  return false;
}

// Default texts of plain fields, read from a default-constructed holder of
// the field, so each default is written once, where the field is declared.
inline std::string default_text(int value) { return std::to_string(value); }
inline std::string default_text(bool value) { return value ? "yes" : "no"; }
inline std::string default_text(const std::string& value) { return value; }
inline std::string default_text(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& v : values) text += (text.empty() ? "" : " ") + v;
  return text;
}

template <typename Class, typename Value>
Class holder_of(Value Class::*);

template <auto field>
using HolderOf = decltype(holder_of(field));

template <auto field>
std::string field_default() {
  return default_text(HolderOf<field>{}.*field);
}

// A yes/no value is on when it holds "yes" anywhere, in any case.
inline bool yes_value(std::string_view value) { return contains_nocase(value, "yes"); }

// Handlers of plain fields, one per value kind, on the holder of the field.
template <auto field>
void set_number(HolderOf<field>& holder, std::string_view value) {
  holder.*field = parse_int(value);
}
template <auto field, size_t capacity>
void set_text(HolderOf<field>& holder, std::string_view value) {
  holder.*field = value.substr(0, capacity);
}
template <auto field>
void set_yes_no(HolderOf<field>& holder, std::string_view value) {
  holder.*field = yes_value(value);
}
template <auto field>
void append_values(HolderOf<field>& holder, std::string_view values) {
  for_each_value(values, [&](const std::string& v) { (holder.*field).push_back(v); });
}

}  // namespace kwest
