#include "search/query_parser.h"

#include "config/stop_words.h"
#include "core/chars.h"
#include "text/entities.h"

namespace kwest {

Operator operator_of(std::string_view token) {
  if (token == "and") return Operator::kAnd;
  if (token == "or") return Operator::kOr;
  if (token == "not") return Operator::kNot;
  return Operator::kNone;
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

// What ends a level of the evaluation besides its ")" or the end of the list.
enum class Reach {
  kGroup,          // a parenthesized group or the whole query: only ")" or the end
  kSingleOperand,  // the operand of "not" or of a meta name: a plain word ends it
};

// One level of the evaluation. The levels form an explicit stack rather than
// a recursion, so that no query, however deeply nested, can exhaust the
// program's stack.
struct Level {
  enum class Waiting { kNothing, kNot, kGroup, kMeta };

  Level(Reach reach, int meta) : single(reach == Reach::kSingleOperand), meta_id(meta) {}

  ResultSet result;
  Operator pending = Operator::kOr;  // what joins the next operand; kNone: nothing yet
  int n = 0;                         // and-run count: operands joined by "and" so far
  bool single;                       // a plain word ends the level
  int meta_id;                       // the meta id of its words; kNoMetaName: none
  Waiting waiting = Waiting::kNothing;
};

void combine(Level& level, ResultSet sub) {
  if (level.pending == Operator::kAnd)
    level.result = and_results(level.result, sub, level.n);
  else if (level.pending == Operator::kOr)
    level.result = or_results(std::move(level.result), std::move(sub));
}

// The evaluation of one token list: a cursor over the tokens and the stack of
// levels. Each step either reads the next token into the top level or, when
// the top level has ended, hands its result to the level below.
class Evaluation {
 public:
  Evaluation(const TokenList& tokens, QueryOperands& operands) : tokens_(tokens), operands_(operands) {
    levels_.emplace_back(Reach::kGroup, kNoMetaName);
    returning_ = at_end();  // an empty list gives the empty set at once
  }

  ResultSet run() {
    while (true) {
      if (!returning_) {
        read_token();
        continue;
      }
      ResultSet returned = std::move(levels_.back().result);
      levels_.pop_back();
      if (levels_.empty()) return returned;
      take_up(std::move(returned));
    }
  }

 private:
  bool at_end() const { return cursor_ == tokens_.size(); }

  // Moves past n tokens; the top level ends when the list does.
  void advance(size_t n = 1) {
    cursor_ += n;
    if (at_end()) returning_ = true;
  }

  // The top level waits for a new level above it.
  void open_level(Level::Waiting waiting, Reach reach, int meta_id) {
    levels_.back().waiting = waiting;
    levels_.emplace_back(reach, meta_id);
    returning_ = at_end();
  }

  // The level that waited takes up the result of the level that ended.
  void take_up(ResultSet returned) {
    Level& level = levels_.back();
    returning_ = false;
    switch (level.waiting) {
      case Level::Waiting::kNot:
        level.result = operands_.complement(returned);
        break;
      case Level::Waiting::kMeta:
        combine(level, std::move(returned));
        level.meta_id = kNoMetaName;
        break;
      case Level::Waiting::kGroup:
        combine(level, std::move(returned));
        break;
      case Level::Waiting::kNothing:
        break;
    }
    if (level.waiting != Level::Waiting::kNothing) level.pending = Operator::kNone;
    level.waiting = Level::Waiting::kNothing;
    if (at_end()) returning_ = true;
  }

  void read_token() {
    Level& level = levels_.back();
    const std::string& t = tokens_[cursor_];
    if (level.pending == Operator::kNone) level.pending = Operator::kAnd;
    const Operator op = operator_of(t);
    if (op == Operator::kNot) {
      ++cursor_;
      open_level(Level::Waiting::kNot, Reach::kSingleOperand, level.meta_id);
    } else if (op != Operator::kNone) {
      level.pending = op;
      advance();
    } else {
      read_operand(level, t);
    }
  }

  void read_operand(Level& level, const std::string& t) {
    if (level.pending == Operator::kAnd)
      ++level.n;
    else
      level.n = 0;
    if (t == "(") {
      ++cursor_;
      open_level(Level::Waiting::kGroup, Reach::kGroup, level.meta_id);
    } else if (t == ")") {
      ++cursor_;
      returning_ = true;
    } else if (cursor_ + 1 < tokens_.size() && tokens_[cursor_ + 1] == "=") {
      const int id = operands_.metaname_id(t);
      if (id == kNoMetaName) throw UnknownMetaName(t);
      cursor_ += 2;
      open_level(Level::Waiting::kMeta, Reach::kSingleOperand, id);
    } else {
      level.result = operands_.search_word(std::move(level.result), level.pending, t, level.meta_id, level.n);
      ++cursor_;
      if (level.single) {
        returning_ = true;
        return;
      }
      level.pending = Operator::kNone;
      if (at_end()) returning_ = true;
    }
  }

  const TokenList& tokens_;
  QueryOperands& operands_;
  size_t cursor_ = 0;
  std::vector<Level> levels_;
  bool returning_ = false;  // the top level has ended
};

}  // namespace

ResultSet parse_query(const TokenList& tokens, QueryOperands& operands) { return Evaluation(tokens, operands).run(); }

}  // namespace kwest
