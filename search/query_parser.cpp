#include "search/query_parser.h"

#include "config/stop_words.h"
#include "core/chars.h"
#include "text/entities.h"

namespace kwest {

int operator_code(std::string_view token) {
  if (token == "and") return 1;
  if (token == "or") return 2;
  if (token == "not") return 3;
  return 0;
}

TokenList tokenize_query(std::string_view query, int max_word_limit) {
  TokenList tokens;
  std::string word;
  auto emit_word = [&] {
    if (word.empty()) return;
    tokens.push_back(convert_entities(word, max_word_limit));
    word.clear();
  };
  for (char ch : query) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\n' || c == '\0') break;
    if (is_space(c) || c == '(' || c == ')') {
      emit_word();
      if (c == '(') tokens.emplace_back("(");
      if (c == ')') tokens.emplace_back(")");
    } else if (c == '=') {
      if (word.empty()) {
        tokens.emplace_back("=");
      } else if (word.back() == '\\') {
        word.back() = '=';
      } else {
        emit_word();
        tokens.emplace_back("=");
      }
    } else if (word.size() < kMaxQueryToken) {
      word.push_back(static_cast<char>(fold(c)));
    }
  }
  emit_word();
  return tokens;
}

TokenList remove_stop_words(const TokenList& tokens, const StopWordTable& stop_words) {
  TokenList kept;
  for (const std::string& t : tokens)
    if (is_operator(t) || !stop_words.contains(t)) kept.push_back(t);
  return kept;
}

TokenList group_prefix_operators(const TokenList& tokens) {
  TokenList out;
  bool in_not = false, in_meta = false;
  int not_depth = 0, meta_depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    const bool equals_next = i + 1 < tokens.size() && tokens[i + 1] == "=";
    if (t == "(") {
      if (in_not)
        ++not_depth;
      else if (in_meta)
        ++meta_depth;
    } else if (t == ")") {
      if (in_not)
        --not_depth;
      else if (in_meta)
        --meta_depth;
    }
    if (equals_next) {
      out.insert(out.end(), {"(", t, "="});
      in_meta = true;
      ++i;
    } else if (t == "not") {
      out.insert(out.end(), {"(", "not"});
      in_not = true;
    } else if (in_not && not_depth == 0) {
      out.insert(out.end(), {t, ")"});
      in_not = false;
    } else if (in_meta && meta_depth == 0) {
      out.insert(out.end(), {t, ")"});
      in_meta = false;
    } else {
      out.push_back(t);
      if (t == "=") {
        in_meta = true;
        out.emplace_back("(");
      }
    }
  }
  return out;
}

TokenList expand_wildcards(const TokenList& tokens, const PrefixLister& list_words) {
  TokenList out;
  for (const std::string& t : tokens) {
    const size_t star = t.find('*');
    if (star == std::string::npos || star == 0) {
      out.push_back(t);
      continue;
    }
    const std::string prefix = t.substr(0, star);
    std::optional<std::string> word = list_words(prefix, true);
    if (!word) {
      out.emplace_back(kNoWord);
      continue;
    }
    out.emplace_back("(");
    out.push_back(std::move(*word));
    while ((word = list_words(prefix, false))) {
      out.emplace_back("or");
      out.push_back(std::move(*word));
    }
    out.emplace_back(")");
  }
  return out;
}

namespace {

// One level of the evaluation. The levels form an explicit stack rather than
// a recursion, so that no query, however deeply nested, can exhaust the
// program's stack.
struct Level {
  ResultSet result;
  int pending = 2;  // the operator that joins the next operand: 1 and, 2 or, 0 none yet
  int n = 0;        // and-run count: operands joined by "and" so far
  bool single;      // the operand of "not" or of a meta name: a plain word ends the level
  int meta_id;      // 1: no meta name
  enum class Waiting { kNothing, kNot, kGroup, kMeta } waiting = Waiting::kNothing;
};

void combine(Level& level, ResultSet sub) {
  if (level.pending == 1)
    level.result = and_results(level.result, sub, level.n);
  else if (level.pending == 2)
    level.result = or_results(std::move(level.result), std::move(sub));
}

}  // namespace

ResultSet parse_query(const TokenList& tokens, QueryOperands& operands) {
  size_t cursor = 0;
  const size_t end = tokens.size();
  std::vector<Level> levels;
  levels.push_back(Level{ResultSet(), 2, 0, false, 1});
  ResultSet returned;
  bool returning = cursor == end;  // an empty list gives the empty set at once

  while (true) {
    if (returning) {
      // The top level ends with its result; the level below takes it up.
      returned = std::move(levels.back().result);
      levels.pop_back();
      if (levels.empty()) return returned;
      Level& level = levels.back();
      returning = false;
      switch (level.waiting) {
        case Level::Waiting::kNot:
          level.result = operands.complement(returned);
          level.pending = 0;
          break;
        case Level::Waiting::kGroup:
          combine(level, std::move(returned));
          level.pending = 0;
          break;
        case Level::Waiting::kMeta:
          combine(level, std::move(returned));
          level.pending = 0;
          level.meta_id = 1;
          break;
        case Level::Waiting::kNothing:
          break;
      }
      level.waiting = Level::Waiting::kNothing;
      if (cursor == end) returning = true;
      continue;
    }

    Level& level = levels.back();
    const std::string& t = tokens[cursor];
    if (level.pending == 0) level.pending = 1;
    const int code = operator_code(t);
    if (code == 3) {
      ++cursor;
      level.waiting = Level::Waiting::kNot;
      const int meta = level.meta_id;
      levels.push_back(Level{ResultSet(), 2, 0, true, meta});
      returning = cursor == end;
      continue;
    }
    if (code == 1 || code == 2) {
      level.pending = code;
      ++cursor;
      if (cursor == end) returning = true;
      continue;
    }
    // An operand.
    if (level.pending == 1)
      ++level.n;
    else
      level.n = 0;
    if (t == "(") {
      ++cursor;
      level.waiting = Level::Waiting::kGroup;
      const int meta = level.meta_id;
      levels.push_back(Level{ResultSet(), 2, 0, false, meta});
      returning = cursor == end;
      continue;
    }
    if (t == ")") {
      ++cursor;
      returning = true;
      continue;
    }
    if (cursor + 1 < end && tokens[cursor + 1] == "=") {
      const int id = operands.metaname_id(t);
      if (id == 1) throw UnknownMetaName(t);
      cursor += 2;
      level.waiting = Level::Waiting::kMeta;
      levels.push_back(Level{ResultSet(), 2, 0, true, id});
      returning = cursor == end;
      continue;
    }
    level.result = operands.search_word(std::move(level.result), level.pending, t, level.meta_id, level.n);
    ++cursor;
    if (level.single) {
      returning = true;
      continue;
    }
    level.pending = 0;
    if (cursor == end) returning = true;
  }
}

}  // namespace kwest
