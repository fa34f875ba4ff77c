// Words of the unicode text mode. Text is UTF-8; a word is a run of word
// characters (letters, marks, digits and '_' of every script, the ASCII
// characters of WordCharacters, never ':' or an apostrophe), and a run of
// ideographic or South-East Asian text is cut further at the word boundaries
// that ICU's word break iterator finds with its dictionaries. A word is then
// folded (NFKC and full case folding), stripped of the IgnoreFirstChar and
// IgnoreLastChar characters, stemmed, and has its accents removed unless
// IgnoreAccents says no. Lengths are counted in characters.
//
// Plain ASCII text takes a fast path: its bytes are classed by table and
// folded by A to Z alone, which is what the Unicode rules give for it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/meta_names.h"
#include "config/settings.h"
#include "config/stop_words.h"

#include <unicode/uversion.h>

struct sb_stemmer;

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

namespace kwest {

// How an index's words were made, as the index records it so that searches
// make their query words the same way.
struct TextProfile {
  bool unicode = false;
  bool fold_accents = true;
  // "" none, "porter" the engine's own stemmer, else a Snowball language.
  std::string stemmer;
  bool operator==(const TextProfile&) const = default;
};

// The profile that the run's settings ask for. The engine's own stemmer
// applies in both modes; a Snowball language only in the unicode mode.
TextProfile text_profile(const Settings& settings);

// The unicode mode is recorded as one entry of the index's meta-name line,
// which readers of every version read past as a meta name that no word
// record uses. Bytes-mode indexes have none.
std::string profile_entry(const TextProfile& profile);
bool is_profile_entry(std::string_view name);
// The profile that an entry records (the bytes mode for any other name).
TextProfile profile_from_entry(std::string_view name);
// The profile of an index from its meta names: the bytes mode when no entry
// records another.
TextProfile profile_of(const MetaNames& names);
// Describes a profile for messages: "bytes", "unicode, accents kept, stemmer french".
std::string describe_profile(const TextProfile& profile);

// The Snowball languages that can be named, in the form UseStemming takes.
bool is_snowball_language(const std::string& language);

// Ends the run when the settings ask the unicode mode for a stemmer or a
// default charset that does not exist.
void check_text_settings(const Settings& settings);

// Adds to the table each of its words as the unicode mode makes words
// (folded, stemmed, accents removed), so that a configured "Über" stops the
// word "uber" that the documents give.
void add_made_stop_words(StopWordTable& stop_words, const Settings& settings);

// The query's tokens for a search of an index of this profile
// (UnicodeWords::query_tokens with the run's word rules).
std::vector<std::string> unicode_query_tokens(std::string_view query, const Settings& settings,
                                              const TextProfile& profile);

// Cuts, folds and tests the words of one run or one search. Holds a break
// iterator and a stemmer of its own: use one per thread.
class UnicodeWords {
 public:
  UnicodeWords(const Settings& settings, const TextProfile& profile);
  ~UnicodeWords();
  UnicodeWords(const UnicodeWords&) = delete;
  UnicodeWords& operator=(const UnicodeWords&) = delete;

  // Calls visit(word) for every word cut from the text, as written (not
  // folded), each at most kMaxWord bytes. Returns the number of words.
  template <typename Visit>
  int for_each_word(std::string_view text, Visit&& visit) {
    cut(text, cut_);
    for (std::string_view piece : cut_) {
      word_.assign(piece);
      visit(word_);
    }
    return static_cast<int>(cut_.size());
  }

  // Folds case and compatibility forms (NFKC with full case folding).
  void fold_case(std::string& word) const;
  // Removes leading IgnoreFirstChar and trailing IgnoreLastChar characters.
  void strip_ignored(std::string& word) const;
  // Stems with the profile's stemmer, if any.
  void stem(std::string& word);
  // Removes accents, when the profile folds them.
  void remove_accents(std::string& word) const;
  // The whole pipeline of an index or query word: fold, strip, stem, accents.
  void make_word(std::string& word) {
    fold_case(word);
    strip_ignored(word);
    stem(word);
    remove_accents(word);
    give_slot(word);
  }
  // A wildcard prefix: folded and stemmed as words are, never stripped.
  void make_prefix(std::string& prefix) {
    fold_case(prefix);
    stem(prefix);
    remove_accents(prefix);
    give_slot(prefix);
  }
  // The index file finds words by their first byte, and one lead byte of
  // UTF-8, 0xD7 (the Hebrew letters), has no first-character slot: such a
  // word is stored, and looked up, after an invisible U+034F (combining
  // grapheme joiner), whose lead byte has one.
  static void give_slot(std::string& word);

  // First character a begin character (or any letter or digit beyond
  // ASCII), last an end character (likewise), a word character among them.
  bool has_valid_edges(std::string_view word) const;
  // Not empty, not a stop word, MinWordLimit to MaxWordLimit characters and
  // at most kMaxWord bytes, without overlong runs of one character, of
  // digits, of vowels or of other characters.
  bool is_acceptable(std::string_view word, const StopWordTable& stop_words) const;

  // The tokens of a query for an index of this profile: the query is read
  // as the byte mode's tokenizer reads it (blanks, parentheses, '=' and
  // backslash-'='), operators and meta names stay, character references
  // are decoded, and each word becomes the words it cuts into, made as
  // index words are: one word as itself, several as a parenthesised group
  // (so they are all required), none dropped. A wildcard keeps its '*'
  // after its made prefix.
  std::vector<std::string> query_tokens(std::string_view query);

 private:
  using ByteSet = std::array<bool, 256>;
  // The words of the text, in order, as pieces of it.
  void cut(std::string_view text, std::vector<std::string_view>& words);
  void cut_by_dictionary(std::string_view run, std::vector<std::string_view>& pieces);

  ByteSet word_char_{};  // ASCII word characters, as cut (A to Z count when a to z do)
  ByteSet begin_char_{};
  ByteSet end_char_{};
  ByteSet ignore_first_{};
  ByteSet ignore_last_{};
  int min_word_limit_;
  int max_word_limit_;
  TextProfile profile_;
  sb_stemmer* snowball_ = nullptr;
  std::unique_ptr<icu::BreakIterator> breaker_;
  std::string word_;
  std::vector<std::string_view> pieces_;
  std::vector<std::string_view> cut_;
};

// The longest word kept in the unicode mode, in bytes (the format's limit).
constexpr size_t kMaxUnicodeWordBytes = 999;

// Classes of code points for the cutter.
// A non-ASCII code point that belongs to words: a letter, mark, digit,
// connector or format character.
bool is_unicode_word_char(char32_t c);
// A code point of a script whose words are found by dictionary.
bool needs_dictionary(char32_t c);

}  // namespace kwest
