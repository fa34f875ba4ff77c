// WordSink is where the text analysis files every word that it accepts, with
// the emphasis value, structure bits and meta id under which the word stood
// (the document gets its file number only when it is entered in the store).
// Indexing gathers the words of each document (DocumentWordsSink); tests and
// tools may record the words instead.
//
// WordFiler holds what every word path of indexing shares (the word rules,
// the stop words, whether to stem, the sink) and applies each path's own
// order of steps to one cut word. The orders differ on purpose: running text
// converts entities before folding, comments fold first and never strip.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/stop_words.h"
#include "text/document_words.h"
#include "text/word_rules.h"

namespace kwest {

// The longest word kept while cutting: further bytes of a longer run are dropped.
constexpr size_t kMaxWord = 999;

class WordSink {
 public:
  virtual ~WordSink() = default;
  virtual void add_word_location(std::string_view word, int32_t emphasis, int32_t structure, int32_t meta_id) = 0;
  // The same for a word whose word_hash is known; a sink that keeps a table
  // of words uses it instead of hashing the word again.
  virtual void add_hashed_word_location(std::string_view word, uint64_t hash, int32_t emphasis, int32_t structure,
                                        int32_t meta_id) {
    (void)hash;
    add_word_location(word, emphasis, structure, meta_id);
  }
};

// A word of running text as the cutting loop gathers it: each byte read is
// kept as it came and folded, in one step, up to kMaxWord bytes.
struct CutWord {
  void clear() {
    size = 0;
    has_ampersand = false;
  }
  // Keeps byte c, folded to f; a byte past the limit is dropped.
  void push(char c, char f) {
    if (size == kMaxWord) return;
    raw[size] = c;
    folded[size] = f;
    has_ampersand |= c == '&';
    ++size;
  }
  // Keeps the leading bytes of text that go on with the word, as table
  // gives them folded (0 for a byte that ends the run); returns how many
  // there were. Bytes past the limit are passed over. The table gives 0 for
  // '&', which the caller pushes, so that the loop here only copies.
  size_t take(std::string_view text, const std::array<char, 256>& table) {
    char* const kept_raw = raw.data() + size;
    char* const kept_folded = folded.data() + size;
    const size_t room = std::min(text.size(), kMaxWord - size);
    size_t k = 0;
    for (; k < room; ++k) {
      const char c = text[k];
      const char f = table[static_cast<unsigned char>(c)];
      if (f == 0) break;
      kept_raw[k] = c;
      kept_folded[k] = f;
    }
    size += k;
    if (k < room) return k;
    while (k < text.size() && table[static_cast<unsigned char>(text[k])] != 0) ++k;
    return k;
  }
  std::string_view as_read() const { return std::string_view(raw.data(), size); }

  std::array<char, kMaxWord> raw;
  std::array<char, kMaxWord> folded;
  size_t size = 0;
  bool has_ampersand = false;  // an entity may need converting
};

// Gathers words into a DocumentWords; the file number is given when they are
// committed.
class DocumentWordsSink final : public WordSink {
 public:
  explicit DocumentWordsSink(DocumentWords& words) : words_(words) {}
  void add_word_location(std::string_view word, int32_t emphasis, int32_t structure, int32_t meta_id) override {
    words_.add(word, emphasis, structure, meta_id);
  }
  void add_hashed_word_location(std::string_view word, uint64_t hash, int32_t emphasis, int32_t structure,
                                int32_t meta_id) override {
    words_.add(word, hash, emphasis, structure, meta_id);
  }

 private:
  DocumentWords& words_;
};

class WordFiler {
 public:
  // The references must outlive the filer.
  WordFiler(const WordRules& rules, const StopWordTable& stop_words, bool use_stemming, WordSink& sink)
      : rules_(rules), stop_words_(stop_words), use_stemming_(use_stemming), sink_(sink) {}

  bool is_word_char(unsigned char c) const { return rules_.is_word_char(c); }

  // Running text and the titles of documents that are not read: entities
  // converted (when the word as cut is acceptable), folded, stripped,
  // stemmed, then filed when acceptable. True when the word was filed.
  bool file_text_word(std::string& word, int32_t emphasis, int32_t structure, int32_t meta_id) const;
  // The same for a word of running text as cut: what file_text_word would
  // file, made from the folded bytes at once when no entity or stemming can
  // change the word.
  bool file_cut_word(const CutWord& word, int32_t emphasis, int32_t structure, int32_t meta_id) const;
  // Comment words: folded, entities converted, no stripping; stemmed only
  // once accepted; filed with emphasis 0 and IN_COMMENTS added.
  bool file_comment_word(std::string& word, int32_t structure, int32_t meta_id) const;
  // META content words: folded, entities converted, stripped, stemmed, then
  // filed with emphasis 0 when acceptable.
  bool file_meta_word(std::string& word, int32_t structure, int32_t meta_id) const;

  // Calls visit(word) for every word of the text: maximal runs of word
  // characters, each cut to kMaxWord bytes. The word may be changed by visit.
  // Returns the number of words cut.
  template <typename Visit>
  int for_each_word(std::string_view text, Visit&& visit) const {
    int count = 0;
    std::string word;
    bool in_word = false;
    for (char c : text) {
      if (rules_.is_word_char(static_cast<unsigned char>(c))) {
        in_word = true;
        if (word.size() < kMaxWord) word.push_back(c);
      } else if (in_word) {
        ++count;
        visit(word);
        word.clear();
        in_word = false;
      }
    }
    if (in_word) {
      ++count;
      visit(word);
    }
    return count;
  }

 private:
  bool acceptable(std::string_view word) const { return rules_.is_acceptable_word(word, stop_words_); }
  void convert(std::string& word) const;
  void convert_if_acceptable(std::string& word) const;

  const WordRules& rules_;
  const StopWordTable& stop_words_;
  bool use_stemming_;
  WordSink& sink_;
};

}  // namespace kwest
