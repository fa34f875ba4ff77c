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
    // Conversion waits for the whole word, so the length limit in the loop counts bytes before
    // entities are converted.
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
        // The backslash already stored is overwritten: a\=b becomes the one word "a=b", while a=b
        // gives three tokens.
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
  // Only "and", "or" and "not" skip the lookup; a table that held "(" or "=" would drop those too.
  for (const std::string& t : tokens)
    if (is_operator(t) || !stop_words.contains(t)) kept.push_back(t);
  return kept;
}

std::string phrase_opening(const std::vector<std::string>& words) {
  std::string opening(1, '\0');
  for (const std::string& w : words) {
    if (opening.size() > 1) opening += ' ';
    opening += w;
  }
  return opening;
}

std::vector<std::string> phrase_words(std::string_view opening) {
  std::vector<std::string> words;
  if (!is_phrase_opening(opening)) return words;
  opening.remove_prefix(1);
  while (!opening.empty()) {
    const size_t blank = opening.find(' ');
    if (blank != 0) words.emplace_back(opening.substr(0, blank));
    if (blank == std::string_view::npos) break;
    opening.remove_prefix(blank + 1);
  }
  return words;
}

TokenList group_prefix_operators(const TokenList& tokens, bool phrases) {
  TokenList out;
  bool in_not = false, in_meta = false;
  int not_depth = 0, meta_depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    const bool opens = t == "(" || (phrases && is_phrase_opening(t));
    const bool equals_next = !opens && i + 1 < tokens.size() && tokens[i + 1] == "=";
    if (opens) {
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

bool is_wildcard(std::string_view token) {
  const size_t star = token.find('*');
  return star != std::string_view::npos && star != 0;
}

std::string wildcard_prefix(std::string_view token) { return std::string(token.substr(0, token.find('*'))); }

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
  enum class Waiting { kNothing, kNot, kGroup, kMeta, kPhrase };

  Level(Reach reach, int meta) : single(reach == Reach::kSingleOperand), meta_id(meta) {}

  ResultSet result;
  Operator pending = Operator::kOr;  // what joins the next operand; kNone: nothing yet
  int n = 0;                         // and-run count: operands joined by "and" so far
  bool single;                       // a plain word ends the level
  int meta_id;                       // the meta id of its words; kNoMetaName: none
  Waiting waiting = Waiting::kNothing;
  const std::string* phrase = nullptr;  // kPhrase: the phrase's opening
};

void combine(Level& level, ResultSet sub) {
  if (level.pending == Operator::kAnd)
    level.result = and_results(level.result, sub, level.n);
  else if (level.pending == Operator::kOr)
    level.result = or_results(std::move(level.result), std::move(sub));
}

void combine(Level& level, const FrozenSet& sub) {
  if (level.pending == Operator::kAnd)
    level.result = and_results(level.result, sub, level.n);
  else if (level.pending == Operator::kOr)
    level.result = or_results(std::move(level.result), sub.copy());
}

// The evaluation of one token list: a cursor over the tokens and the stack of
// levels. Each step either reads the next token into the top level or, when
// the top level has ended, hands its result to the level below. The tokens
// of a wildcard's expansion, when they must be read in place, are read from
// their own list before the cursor goes on in the main one.
class Evaluation {
 public:
  // wildcards: the list's wildcards are wildcards (an expansion's stored
  // words are plain words, '*' or not); phrases: its phrase openings open
  // phrases (an expansion's words never do).
  Evaluation(const TokenList& tokens, size_t start, QueryOperands& operands, int meta_id, bool wildcards,
             bool phrases = false)
      : tokens_(tokens), operands_(operands), wildcards_(wildcards), phrases_(phrases), cursor_(start) {
    levels_.emplace_back(Reach::kGroup, meta_id);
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

  // The bottom level ended at a ")" that was the list's last token.
  bool closed_at_end() const { return closed_at_end_; }

 private:
  bool at_end() const { return !expansion_ && cursor_ == tokens_.size(); }
  const std::string& current() const { return expansion_ ? (*expansion_)[expansion_at_] : tokens_[cursor_]; }
  bool equals_follows() const {
    if (expansion_ && expansion_at_ + 1 < expansion_->size()) return (*expansion_)[expansion_at_ + 1] == "=";
    const size_t next = expansion_ ? cursor_ : cursor_ + 1;
    return next < tokens_.size() && tokens_[next] == "=";
  }
  void step() {
    if (!expansion_) {
      ++cursor_;
    } else if (++expansion_at_ == expansion_->size()) {
      expansion_ = nullptr;
    }
  }

  // Moves past a token; the top level ends when the list does.
  void advance() {
    step();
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
        --negations_;
        break;
      case Level::Waiting::kPhrase:
        combine(level, operands_.phrase(std::move(returned), *level.phrase, negations_ % 2 == 1));
        level.phrase = nullptr;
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
    const std::string& t = current();
    if (level.pending == Operator::kNone) level.pending = Operator::kAnd;
    const Operator op = operator_of(t);
    if (op == Operator::kNot) {
      step();
      ++negations_;
      open_level(Level::Waiting::kNot, Reach::kSingleOperand, level.meta_id);
    } else if (op != Operator::kNone) {
      level.pending = op;
      advance();
    } else {
      read_operand(level, t);
    }
  }

  void read_operand(Level& level, const std::string& token) {
    if (level.pending == Operator::kAnd)
      ++level.n;
    else
      level.n = 0;
    const std::string* t = &token;
    if (phrases_ && !expansion_ && is_phrase_opening(token)) {
      // As a "(" would, but the phrase's test has the last word on the group.
      level.phrase = &token;
      step();
      open_level(Level::Waiting::kPhrase, Reach::kGroup, level.meta_id);
      return;
    }
    if (wildcards_ && !expansion_ && is_wildcard(token)) {
      const WildcardMeaning meaning = operands_.wildcard(wildcard_prefix(token), level.meta_id);
      if (meaning.kind == WildcardMeaning::Kind::kGroup) {
        // As the group's ")" would: the level takes up the group's result.
        combine(level, *meaning.group);
        level.pending = Operator::kNone;
        advance();
        return;
      }
      if (meaning.kind == WildcardMeaning::Kind::kTokens) {
        // The expansion's "(" is read in place of the wildcard.
        step();
        expansion_ = meaning.tokens;
        expansion_at_ = 0;
        t = &current();
      } else {
        t = &kNoWordText;
      }
    }
    read_plain_operand(level, *t);
  }

  void read_plain_operand(Level& level, const std::string& t) {
    if (t == "(") {
      step();
      open_level(Level::Waiting::kGroup, Reach::kGroup, level.meta_id);
    } else if (t == ")") {
      step();
      returning_ = true;
      if (levels_.size() == 1 && at_end()) closed_at_end_ = true;
    } else if (equals_follows()) {
      const int id = operands_.metaname_id(t);
      if (id == kNoMetaName) throw UnknownMetaName(t);
      step();
      step();
      open_level(Level::Waiting::kMeta, Reach::kSingleOperand, id);
    } else {
      level.result = operands_.search_word(std::move(level.result), level.pending, t, level.meta_id, level.n);
      step();
      if (level.single) {
        returning_ = true;
        return;
      }
      level.pending = Operator::kNone;
      if (at_end()) returning_ = true;
    }
  }

  static inline const std::string kNoWordText = kNoWord;

  const TokenList& tokens_;
  QueryOperands& operands_;
  const bool wildcards_;
  const bool phrases_;
  size_t cursor_;
  const TokenList* expansion_ = nullptr;  // the expansion being read in place, if any
  size_t expansion_at_ = 0;
  std::vector<Level> levels_;
  bool returning_ = false;  // the top level has ended
  bool closed_at_end_ = false;
  int negations_ = 0;  // the levels that wait for the operand of a "not"
};

}  // namespace

ResultSet parse_query(const TokenList& tokens, QueryOperands& operands, bool phrases) {
  return Evaluation(tokens, 0, operands, kNoMetaName, true, phrases).run();
}

std::optional<ResultSet> evaluate_expansion(const TokenList& expansion, QueryOperands& operands, int meta_id) {
  if (expansion.size() < 2) return std::nullopt;
  Evaluation group(expansion, 1, operands, meta_id, false);  // past its "(": the group's own level
  try {
    ResultSet result = group.run();
    if (group.closed_at_end()) return result;
  } catch (const UnknownMetaName&) {
  }
  return std::nullopt;
}

}  // namespace kwest
