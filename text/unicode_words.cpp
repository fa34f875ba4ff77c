/*
 * Cuts UTF-8 text into words and gives them the form in which they are indexed and searched. cut
 * finds runs of word characters and hands those in certain scripts to ICU's word breaker; other
 * methods fold case, strip edges, stem, remove accents and decide which words are acceptable. A
 * TextProfile says which of these steps apply, and it can be written as a meta name entry and read
 * back, so that a search can repeat the choices made at indexing. An object holds a stemmer, a
 * break iterator and scratch storage that calls modify, so threads must not share one.
 */
#include "text/unicode_words.h"

#include <libstemmer.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "core/chars.h"
#include "core/run_end.h"
#include "core/text.h"
#include "text/charset.h"
#include "text/references.h"
#include "text/stemmer.h"
#include "text/word_rules.h"
#include "text/word_sink.h"

namespace kwest {
namespace {

constexpr std::string_view kEntryStart = kTextModeEntryStart;

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

void fold_ascii(std::string& word) {
  for (char& c : word) c = fold_char(c);
}

// A set of the configured ASCII characters; bytes from 0x80 up stand for
// nothing in UTF-8 and are left out.
std::array<bool, 256> ascii_set(const std::string& bytes) {
  std::array<bool, 256> set{};
  for (char c : bytes)
    if (static_cast<unsigned char>(c) < 0x80) set[static_cast<unsigned char>(c)] = true;
  // The zero byte is never a member, whatever the setting holds, so it always separates words.
  set[0] = false;
  return set;
}

// Combining marks that are accents of Latin, Greek and Cyrillic letters;
// the marks of other scripts (vowel signs, viramas) are parts of their letters.
bool is_accent(UChar32 c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// The run classes of is_acceptable: a digit, a vowel, punctuation (which
// neither counts nor interrupts a run) or another character.
enum class RunClass { kOther, kDigit, kVowel, kPunct };
RunClass run_class(UChar32 c) {
  if (c < 0x80) {
    const auto b = static_cast<unsigned char>(c);
    return is_digit(b)   ? RunClass::kDigit
           : is_vowel(b) ? RunClass::kVowel
           : is_punct(b) ? RunClass::kPunct
                         : RunClass::kOther;
  }
  // Past ASCII only decimal digits are told apart. An é therefore counts as another character and
  // not as a vowel: élève has a run of four others (é, l, è, v) before its one vowel.
  return u_isdigit(c) ? RunClass::kDigit : RunClass::kOther;
}

// A piece cut to the longest word kept, at a character boundary.
std::string_view limited(std::string_view piece) { return utf8_prefix(piece, kMaxWord); }

// ICU owns the instance returned, so no caller deletes it. On null the callers leave the word as
// it is.
const icu::Normalizer2* normalizer(const icu::Normalizer2* (*get)(UErrorCode&)) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = get(status);
  return U_SUCCESS(status) ? n : nullptr;
}

}  // namespace

// Decides by general category, so spaces, dashes, symbols and punctuation other than connectors
// end a word. cut asks this only about characters beyond ASCII; the configured table answers for
// the rest.
bool is_unicode_word_char(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
      return true;
    case U_FORMAT_CHAR:
      // A soft hyphen or a joiner inside a word keeps it whole (folding
      // removes them); a byte-order mark inside text separates.
      return c != 0xFEFF;
    default:
      return false;
  }
}

// The ranges include Thai, Khmer and Han, which are usually written without blanks between words.
// One such character makes cut send the whole run to cut_by_dictionary, including any Latin
// letters in it.
bool needs_dictionary(char32_t c) {
  return (c >= 0x0E00 && c <= 0x109F) || (c >= 0x1780 && c <= 0x19FF) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF65 && c <= 0xFFDC) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

TextProfile text_profile(const Settings& settings) {
  TextProfile profile;
  profile.unicode = settings.unicode_text;
  // The byte mode always folds accents; ignore_accents matters only in the unicode mode. Likewise
  // use_stemming selects porter in both modes and wins over stemming_language.
  profile.fold_accents = !settings.unicode_text || settings.ignore_accents;
  if (settings.use_stemming)
    profile.stemmer = "porter";
  else if (settings.unicode_text)
    profile.stemmer = settings.stemming_language;
  return profile;
}

// After the fixed start an entry reads, for example, unicode,accents:kept,stemmer:french) and
// profile_from_entry must be able to parse whatever is written here. The byte mode gives an empty
// string.
std::string profile_entry(const TextProfile& profile) {
  if (!profile.unicode) return std::string();
  return std::string(kEntryStart) + "unicode,accents:" + (profile.fold_accents ? "removed" : "kept") +
         ",stemmer:" + (profile.stemmer.empty() ? "none" : profile.stemmer) + ")";
}

bool is_profile_entry(std::string_view name) { return name.substr(0, kEntryStart.size()) == kEntryStart; }

TextProfile profile_from_entry(std::string_view name) {
  if (!is_profile_entry(name)) return TextProfile{};
  std::string_view fields = name.substr(kEntryStart.size());
  if (!fields.empty() && fields.back() == ')') fields.remove_suffix(1);
  size_t comma = fields.find(',');
  if (fields.substr(0, comma) != "unicode") return TextProfile{};
  TextProfile profile;
  profile.unicode = true;
  // Each pass drops the field before the comma and reads the next, ignoring fields it does not
  // know. For unicode,accents:kept,stemmer:french the passes clear fold_accents and then take
  // french, the text after the 8 characters of the stemmer label.
  while (comma != std::string_view::npos) {
    fields.remove_prefix(comma + 1);
    comma = fields.find(',');
    const std::string_view field = fields.substr(0, comma);
    if (field == "accents:kept") profile.fold_accents = false;
    if (field.substr(0, 8) == "stemmer:" && field != "stemmer:none") profile.stemmer = field.substr(8);
  }
  return profile;
}

// The profile travels among the meta names. The first matching entry decides, and names without
// one give the default profile.
TextProfile profile_of(const MetaNames& names) {
  for (const MetaNameEntry& entry : names.entries())
    if (is_profile_entry(entry.name)) return profile_from_entry(entry.name);
  return TextProfile{};
}

void check_text_settings(const Settings& settings) {
  if (!settings.unicode_text) return;
  // The language is checked only when use_stemming is off, because text_profile ignores it
  // otherwise.
  if (!settings.use_stemming && !settings.stemming_language.empty() &&
      !is_snowball_language(settings.stemming_language))
    fatal_error("UseStemming names no stemmer that this build has: \"" + settings.stemming_language + "\".");
  if (!is_known_charset(settings.default_charset))
    fatal_error("DefaultCharset names no charset that this build knows: \"" + settings.default_charset + "\".");
}

// index_text looks words up after make_word, so the table needs the made forms too. The forms as
// written stay, since index_comment looks words up before stemming. New words are gathered first,
// so that the table is not changed while for_each walks it.
void add_made_stop_words(StopWordTable& stop_words, const Settings& settings) {
  UnicodeWords words(settings, text_profile(settings));
  std::vector<std::string> made;
  stop_words.for_each([&](std::string_view word) {
    std::string copy(word);
    words.make_word(copy);
    if (!copy.empty() && copy != word) made.push_back(std::move(copy));
  });
  for (const std::string& word : made) stop_words.add(word);
}

std::vector<std::string> unicode_query_tokens(std::string_view query, const Settings& settings,
                                              const TextProfile& profile) {
  UnicodeWords words(settings, profile);
  return words.query_tokens(query);
}

std::string describe_profile(const TextProfile& profile) {
  if (!profile.unicode) return "bytes";
  return std::string("unicode, accents ") + (profile.fold_accents ? "removed" : "kept") + ", " +
         (profile.stemmer.empty() ? "no stemmer" : "stemmer " + profile.stemmer);
}

// Creating a stemmer is the test: libstemmer returns null for a language it does not have.
bool is_snowball_language(const std::string& language) {
  sb_stemmer* stemmer = sb_stemmer_new(language.c_str(), "UTF_8");
  if (!stemmer) return false;
  sb_stemmer_delete(stemmer);
  return true;
}

UnicodeWords::UnicodeWords(const Settings& settings, const TextProfile& profile)
    : word_char_(ascii_set(settings.word_characters)),
      begin_char_(ascii_set(settings.begin_characters)),
      end_char_(ascii_set(settings.end_characters)),
      ignore_first_(ascii_set(settings.ignore_first_char)),
      ignore_last_(ascii_set(settings.ignore_last_char)),
      min_word_limit_(settings.min_word_limit),
      max_word_limit_(settings.max_word_limit),
      profile_(profile) {
  // Words are cut as written, so A to Z are word characters when a to z are.
  for (int c = 'A'; c <= 'Z'; ++c) word_char_[c] = word_char_[c] || word_char_[c + 32];
  // '_' joins words as Unicode word boundaries do (pg_dump); ':' ends every
  // stored word in the index file; an apostrophe separates (L'élève).
  word_char_['_'] = true;
  word_char_[':'] = false;
  word_char_['\''] = false;
  // snowball_ stays null for porter, which stem passes to stem_word instead.
  if (!profile_.stemmer.empty() && profile_.stemmer != "porter")
    snowball_ = sb_stemmer_new(profile_.stemmer.c_str(), "UTF_8");
  UErrorCode status = U_ZERO_ERROR;
  // The root locale keeps the cuts independent of the machine's own locale. If creation fails,
  // breaker_ is null and cut leaves runs whole.
  breaker_.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) breaker_.reset();
  word_.reserve(kMaxWord + 1);
}

UnicodeWords::~UnicodeWords() {
  if (snowball_) sb_stemmer_delete(snowball_);
}

// The results are views into text, which must outlive them. A start of -1 means that no run is
// open. In L'élève the apostrophe at byte 1 closes the run 0 to 1, and the end of the text closes
// the run 2 to 9.
void UnicodeWords::cut(std::string_view text, std::vector<std::string_view>& words) {
  words.clear();
  auto emit = [&](std::string_view word) { words.push_back(word); };
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  // U8_NEXT works with 32-bit offsets here, so a single text must be shorter than 2^31 bytes.
  const auto n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  int32_t start = -1;
  bool dictionary = false;
  auto finish = [&](int32_t end) {
    if (start < 0) return;
    const std::string_view run = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    if (dictionary && breaker_) {
      pieces_.clear();
      // The pieces are limited one by one after the split; limiting the run first would lose the
      // later words of a long passage without blanks.
      cut_by_dictionary(run, pieces_);
      for (std::string_view piece : pieces_) emit(limited(piece));
    } else {
      emit(limited(run));
    }
    start = -1;
    dictionary = false;
  };
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      if (word_char_[b]) {
        if (start < 0) start = i;
      } else {
        finish(i);
      }
      ++i;
      continue;
    }
    const int32_t at = i;
    UChar32 c;
    // This moves i past the whole character, hence the saved position. An ill-formed sequence
    // gives a negative c and ends the run.
    U8_NEXT(s, i, n, c);
    if (c >= 0 && is_unicode_word_char(static_cast<char32_t>(c))) {
      if (start < 0) start = at;
      if (needs_dictionary(static_cast<char32_t>(c))) dictionary = true;
    } else {
      finish(at);
    }
  }
  // A run that reaches the end of the text has no separator to close it.
  finish(n);
}

// Appends views into run. When ICU cannot open or accept the text, the whole run becomes a single
// piece, so nothing is lost.
void UnicodeWords::cut_by_dictionary(std::string_view run, std::vector<std::string_view>& pieces) {
  UErrorCode status = U_ZERO_ERROR;
  UText text = UTEXT_INITIALIZER;
  utext_openUTF8(&text, run.data(), static_cast<int64_t>(run.size()), &status);
  if (U_FAILURE(status)) {
    pieces.push_back(run);
    return;
  }
  breaker_->setText(&text, status);
  if (U_FAILURE(status)) {
    utext_close(&text);
    pieces.push_back(run);
    return;
  }
  // Native indexes of a UTF-8 text are byte offsets.
  int32_t from = breaker_->first();
  for (int32_t to = breaker_->next(); to != icu::BreakIterator::DONE; from = to, to = breaker_->next()) {
    // The status belongs to the boundary just reached and describes the piece before it. Values
    // below UBRK_WORD_NONE_LIMIT mark blanks and punctuation, which are dropped.
    if (breaker_->getRuleStatus() >= UBRK_WORD_NONE_LIMIT)
      pieces.push_back(run.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
  }
  // The iterator must not keep a text that is closed.
  breaker_->setText(icu::UnicodeString());
  utext_close(&text);
}

void UnicodeWords::fold_case(std::string& word) const {
  if (is_ascii(word)) {
    fold_ascii(word);
    return;
  }
  // This folding does more than lower the case: ß becomes ss, full-width letters become plain ones
  // and soft hyphens vanish. A word can therefore change its length or even become empty.
  static const icu::Normalizer2* folding = normalizer(icu::Normalizer2::getNFKCCasefoldInstance);
  if (!folding) return;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString folded = folding->normalize(icu::UnicodeString::fromUTF8(word), status);
  if (U_FAILURE(status)) return;
  // toUTF8String appends, so the word is emptied first, and only after success, so that a failure
  // leaves it intact.
  word.clear();
  folded.toUTF8String(word);
}

// The word is split into base letters and marks, the accents are dropped, and the rest is composed
// again: é becomes e plus U+0301 and then e. Composing at the end also rejoins what was split but
// not dropped, such as Hangul syllables.
void UnicodeWords::remove_accents(std::string& word) const {
  if (!profile_.fold_accents || is_ascii(word)) return;
  static const icu::Normalizer2* decompose = normalizer(icu::Normalizer2::getNFDInstance);
  static const icu::Normalizer2* compose = normalizer(icu::Normalizer2::getNFCInstance);
  if (!decompose || !compose) return;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString parts = decompose->normalize(icu::UnicodeString::fromUTF8(word), status);
  if (U_FAILURE(status)) return;
  icu::UnicodeString bare;
  for (int32_t i = 0; i < parts.length();) {
    const UChar32 c = parts.char32At(i);
    // Both tests are needed: the ranges also hold enclosing marks, such as U+20DD, and those are
    // kept.
    if (!(is_accent(c) && u_charType(c) == U_NON_SPACING_MARK)) bare.append(c);
    i += U16_LENGTH(c);
  }
  const icu::UnicodeString composed = compose->normalize(bare, status);
  if (U_FAILURE(status)) return;
  word.clear();
  composed.toUTF8String(word);
}

// A first byte of 0xD7 starts the characters U+05C0 to U+05FF, which include the Hebrew letters.
// The word then gets U+034F in front and begins with 0xCD. This must come after remove_accents,
// which would drop that mark again; a second call changes nothing.
void UnicodeWords::give_slot(std::string& word) {
  if (!word.empty() && static_cast<unsigned char>(word[0]) == 0xD7) word.insert(0, "\xCD\x8F");
}

// The sets hold only ASCII, so stripping byte by byte cannot split a longer character. The word
// may end up empty.
void UnicodeWords::strip_ignored(std::string& word) const {
  size_t end = word.size();
  while (end > 0 && ignore_last_[static_cast<unsigned char>(word[end - 1])]) --end;
  word.resize(end);
  size_t start = 0;
  while (start < word.size() && ignore_first_[static_cast<unsigned char>(word[start])]) ++start;
  if (start > 0) word.erase(0, start);
}

void UnicodeWords::stem(std::string& word) {
  if (profile_.stemmer.empty() || word.empty()) return;
  // Without a Snowball handle only porter does anything. stem_word refuses words with a byte that
  // is not a letter, and its result is ignored, so such words simply stay unstemmed.
  if (!snowball_) {
    if (profile_.stemmer == "porter") stem_word(word);
    return;
  }
  // The result lies in a buffer owned by the stemmer and overwritten by its next call, so it is
  // copied out at once. The word should already be in lower case, which Snowball's rules expect.
  const sb_symbol* stemmed =
      sb_stemmer_stem(snowball_, reinterpret_cast<const sb_symbol*>(word.data()), static_cast<int>(word.size()));
  if (!stemmed) return;
  word.assign(reinterpret_cast<const char*>(stemmed), static_cast<size_t>(sb_stemmer_length(snowball_)));
}

bool UnicodeWords::has_valid_edges(std::string_view word) const {
  if (word.empty()) return false;
  const auto first = static_cast<unsigned char>(word.front());
  // The begin and end tables cover ASCII only, so an edge byte from 0x80 up is accepted as it is.
  if (first < 0x80 && !begin_char_[first]) return false;
  const auto last = static_cast<unsigned char>(word.back());
  if (last < 0x80 && !end_char_[last]) return false;
  for (char c : word) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || word_char_[b]) return true;
  }
  return false;
}

// Size is tested twice in different units: bytes against kMaxUnicodeWordBytes, characters against
// the configured limits. élève takes 7 bytes but has length 5.
bool UnicodeWords::is_acceptable(std::string_view word, const StopWordTable& stop_words) const {
  if (word.empty() || word.size() > kMaxUnicodeWordBytes) return false;
  if (stop_words.contains(word)) return false;
  const auto* s = reinterpret_cast<const uint8_t*>(word.data());
  const auto n = static_cast<int32_t>(word.size());
  long long length = 0;
  int repeat = 0, digits = 0, vowels = 0, others = 0;
  UChar32 previous = -1;
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    ++length;
    if (c == previous) {
      // The first of a series is not counted, so aaa gives a repeat of 2, and kMaxRepeat + 1 equal
      // characters still pass.
      if (++repeat > WordRules::kMaxRepeat) return false;
    } else {
      repeat = 0;
    }
    previous = c;
    switch (run_class(c)) {
      case RunClass::kDigit:
        vowels = others = 0;
        if (++digits > WordRules::kMaxClassRun) return false;
        break;
      case RunClass::kVowel:
        digits = others = 0;
        if (++vowels > WordRules::kMaxClassRun) return false;
        break;
      case RunClass::kOther:
        digits = vowels = 0;
        if (++others > WordRules::kMaxClassRun) return false;
        break;
      // No counter is reset here, so digits on both sides of a punctuation mark add up to one run.
      case RunClass::kPunct:
        break;
    }
  }
  return length >= min_word_limit_ && length <= max_word_limit_;
}

std::vector<std::string> UnicodeWords::query_tokens(std::string_view query_text) {
  // A query that is not UTF-8 came from a page in the Windows code page.
  const std::string query = utf8_or_windows_1252(query_text);
  // The query as the byte mode's tokenizer splits it.
  std::vector<std::string> raw;
  std::string pending;
  bool in_word = false;
  auto emit = [&] {
    if (in_word) raw.push_back(pending);
    pending.clear();
    in_word = false;
  };
  for (char c : std::string_view(query).substr(0, query.find('\n'))) {
    if (c == '=') {
      // An escaped equals sign replaces its backslash and stays in the token: a\=b gives the
      // single token a=b, not a meta name.
      if (in_word && pending.back() == '\\') {
        pending.back() = '=';
        continue;
      }
      emit();
      raw.emplace_back("=");
    } else if (is_space(static_cast<unsigned char>(c)) || c == '(' || c == ')') {
      emit();
      if (c != ' ' && !is_space(static_cast<unsigned char>(c))) raw.emplace_back(1, c);
    } else {
      pending.push_back(c);
      in_word = true;
    }
  }
  emit();

  std::vector<std::string> tokens;
  for (size_t k = 0; k < raw.size(); ++k) {
    const std::string& token = raw[k];
    std::string folded = token;
    fold_ascii(folded);
    // A token just before an equals sign is a meta name, so it is only folded, never cut or
    // stemmed.
    const bool meta_name = k + 1 < raw.size() && raw[k + 1] == "=";
    if (token == "(" || token == ")" || token == "=" || meta_name || folded == "and" || folded == "or" ||
        folded == "not") {
      tokens.push_back(folded);
      continue;
    }
    // References are decoded only after the split, so a decoded bracket or equals sign cannot act
    // as an operator.
    std::string text = decode_references(token);
    const size_t star = text.find('*');
    if (star == 0) {
      tokens.push_back(text);
      continue;
    }
    if (star != std::string::npos) {
      // Whatever follows the first star is dropped: run*ing searches for the prefix made from run.
      std::string prefix = text.substr(0, star);
      make_prefix(prefix);
      tokens.push_back(prefix + "*");
      continue;
    }
    std::vector<std::string> words;
    for_each_word(text, [&](std::string& word) {
      make_word(word);
      if (!word.empty()) words.push_back(word);
    });
    if (words.size() == 1) {
      // A token that yields no word disappears. One that yields several, as l'eau does at its
      // apostrophe, is put in brackets so that its words stay together as one operand.
      tokens.push_back(std::move(words.front()));
    } else if (words.size() > 1) {
      tokens.emplace_back("(");
      for (std::string& word : words) tokens.push_back(std::move(word));
      tokens.emplace_back(")");
    }
  }
  return tokens;
}

}  // namespace kwest
