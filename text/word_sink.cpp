#include "text/word_sink.h"

#include "core/structure_flags.h"
#include "core/text.h"
#include "text/entities.h"
#include "text/stemmer.h"

namespace kwest {

void WordFiler::convert(std::string& word) const {
  if (!convert_entities_in_place(word, rules_.max_word_limit())) return;
  // A conversion never lets the word outgrow its buffer.
  if (word.size() > kMaxWord) word.resize(kMaxWord);
}

// Only a word holding a '&' can hold an entity, so the acceptance test that
// guards the conversion is made for those words alone.
void WordFiler::convert_if_acceptable(std::string& word) const {
  if (word.find('&') != std::string::npos && acceptable(word)) convert(word);
}

bool WordFiler::file_text_word(std::string& word, int32_t emphasis, int32_t structure, int32_t meta_id) const {
  convert_if_acceptable(word);
  fold_in_place(word);
  rules_.strip_ignored_last(word);
  rules_.strip_ignored_first(word);
  if (use_stemming_) stem_word(word);
  if (!rules_.has_valid_edges(word) || !acceptable(word)) return false;
  sink_.add_word_location(word, emphasis, structure, meta_id);
  return true;
}

bool WordFiler::file_cut_word(const CutWord& cut, int32_t emphasis, int32_t structure, int32_t meta_id) const {
  if (cut.has_ampersand || use_stemming_) {
    std::string word(cut.as_read());
    return file_text_word(word, emphasis, structure, meta_id);
  }
  // Folded already; the ignored bytes are stripped from the end, then from the start.
  const char* folded = cut.folded.data();
  size_t end = cut.size;
  while (end > 0 && rules_.is_ignored_last(static_cast<unsigned char>(folded[end - 1]))) --end;
  size_t start = 0;
  while (start < end && rules_.is_ignored_first(static_cast<unsigned char>(folded[start]))) ++start;
  const std::string_view word(folded + start, end - start);
  if (!rules_.has_valid_edges(word)) return false;
  const uint64_t hash = word_hash(word);
  if (!rules_.is_acceptable_word(word, hash, stop_words_)) return false;
  sink_.add_hashed_word_location(word, hash, emphasis, structure, meta_id);
  return true;
}

bool WordFiler::file_comment_word(std::string& word, int32_t structure, int32_t meta_id) const {
  fold_in_place(word);
  convert_if_acceptable(word);
  if (!rules_.has_valid_edges(word) || !acceptable(word)) return false;
  if (use_stemming_) {
    stem_word(word);
    // Comment words are stemmed after the tests; a word that stems to
    // nothing (such as "s") would otherwise be filed as an empty word.
    if (word.empty()) return false;
  }
  sink_.add_word_location(word, 0, structure | IN_COMMENTS, meta_id);
  return true;
}

bool WordFiler::file_meta_word(std::string& word, int32_t structure, int32_t meta_id) const {
  fold_in_place(word);
  convert_if_acceptable(word);
  rules_.strip_ignored_last(word);
  rules_.strip_ignored_first(word);
  if (use_stemming_) stem_word(word);
  if (!rules_.has_valid_edges(word) || !acceptable(word)) return false;
  sink_.add_word_location(word, 0, structure, meta_id);
  return true;
}

}  // namespace kwest
