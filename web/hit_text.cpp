#include "web/hit_text.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/chars.h"
#include "index/reader.h"
#include "index/store.h"
#include "web/escaping.h"

namespace kwest::web {
namespace {

// A word of the text where it lies, and the term it matches (-1 for none).
struct Located {
  size_t start, end;
  int term;
};

std::vector<Located> locate_terms(std::string_view text, const std::vector<QueryTerm>& terms, UnicodeWords& words) {
  std::vector<Located> found;
  size_t at = 0;
  words.for_each_word(text, [&](std::string& w) {
    // The cutter hands out pieces of the text in order: the next one lies
    // at or after the end of the last.
    const size_t start = text.find(w, at);
    if (start == std::string_view::npos) return;
    const size_t end = start + w.size();
    at = end;
    words.make_word(w);
    for (size_t t = 0; t < terms.size(); ++t) {
      if (term_matches(terms[t], w)) {
        found.push_back(Located{start, end, static_cast<int>(t)});
        return;
      }
    }
  });
  return found;
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Below this length a text is cut whole.
constexpr size_t kWholeText = 16 * 1024;
// Around each place where a term's letters stand, this much is cut.
constexpr size_t kAround = 2 * kExcerptLength;
constexpr size_t kMostPlaces = 64;

// The words of a long text that match terms, found by cutting only the
// stretches around the places where a term's letters stand (ASCII terms
// compared without case). A text with terms beyond ASCII is cut whole.
std::vector<Located> locate_in_long_text(std::string_view text, const std::vector<QueryTerm>& terms,
                                         UnicodeWords& words) {
  bool ascii = text.size() >= kWholeText;
  for (const QueryTerm& t : terms) ascii = ascii && is_ascii(t.word);
  if (!ascii) return locate_terms(text, terms, words);
  std::vector<size_t> places;
  auto same = [](char a, char b) { return fold_char(a) == b; };
  for (const QueryTerm& t : terms) {
    auto at = text.begin();
    while (places.size() < kMostPlaces * terms.size()) {
      at = std::search(at, text.end(), t.word.begin(), t.word.end(), same);
      if (at == text.end()) break;
      places.push_back(static_cast<size_t>(at - text.begin()));
      ++at;
    }
  }
  std::sort(places.begin(), places.end());
  std::vector<Located> found;
  size_t covered = 0;
  for (size_t p : places) {
    if (p < covered) continue;
    size_t from = p > kAround ? p - kAround : 0;
    from = std::max(from, covered);
    size_t to = std::min(text.size(), p + kAround);
    // Stretches begin and end at blanks, so that no word is cut in two.
    while (from > covered && !is_space(static_cast<unsigned char>(text[from - 1]))) --from;
    while (to < text.size() && !is_space(static_cast<unsigned char>(text[to]))) ++to;
    for (Located l : locate_terms(text.substr(from, to - from), terms, words)) {
      l.start += from;
      l.end += from;
      found.push_back(l);
    }
    covered = to;
  }
  return found;
}

// The window of matches [first, last] with the most distinct terms, then the most matches, within length bytes.
std::pair<size_t, size_t> densest(const std::vector<Located>& found, size_t length) {
  std::pair<size_t, size_t> best{0, 0};
  size_t best_distinct = 0, best_count = 0;
  std::vector<int> seen;
  size_t j = 0;
  for (size_t i = 0; i < found.size(); ++i) {
    j = std::max(j, i);
    while (j + 1 < found.size() && found[j + 1].end - found[i].start <= length) ++j;
    seen.clear();
    for (size_t k = i; k <= j; ++k) seen.push_back(found[k].term);
    std::sort(seen.begin(), seen.end());
    const size_t distinct = static_cast<size_t>(std::unique(seen.begin(), seen.end()) - seen.begin());
    const size_t count = j - i + 1;
    if (distinct > best_distinct || (distinct == best_distinct && count > best_count)) {
      best = {i, j};
      best_distinct = distinct;
      best_count = count;
    }
  }
  return best;
}

// Moves back to the start of a UTF-8 character.
size_t char_start(std::string_view text, size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::shared_ptr<const IndexText> TextShelf::text_of(const std::string& index_file) const {
  const std::string now = index_text_stamp(index_file);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = open_.find(index_file);
    if (it != open_.end() && it->second.stamp == now) return it->second.text;
  }
  std::shared_ptr<const IndexText> text = open_index_text(index_file);
  std::lock_guard<std::mutex> lock(mutex_);
  open_[index_file] = Shelved{now, text};
  return text;
}

const Settings& page_settings() { return text_settings(); }

Excerpt make_excerpt(const VisibleText& text, const std::vector<QueryTerm>& terms, UnicodeWords& words, size_t length) {
  std::string_view source = text.body;
  std::vector<Located> found = locate_in_long_text(source, terms, words);
  if (found.empty() && !text.headings.empty()) {
    std::vector<Located> in_headings = locate_terms(text.headings, terms, words);
    if (!in_headings.empty() || source.empty()) {
      source = text.headings;
      found = std::move(in_headings);
    }
  }
  size_t from = 0, to = std::min(source.size(), length);
  if (!found.empty()) {
    const auto [first, last] = densest(found, length);
    const size_t span = found[last].end - found[first].start;
    const size_t spare = length > span ? length - span : 0;
    // A third of the room before the cluster, the rest after it.
    from = found[first].start > spare / 3 ? found[first].start - spare / 3 : 0;
    to = std::min(source.size(), found[last].end + (spare - (found[first].start - from)));
    if (to - from < length && from > 0) from = to > length ? to - length : 0;
  }
  // Cut at word boundaries: a cut word is left out.
  if (from > 0) {
    from = char_start(source, from);
    if (from > 0 && !is_space(static_cast<unsigned char>(source[from - 1]))) {
      const size_t blank = source.find_first_of(" \n\t", from);
      if (blank != std::string_view::npos && blank < to) from = blank + 1;
    }
  }
  if (to < source.size()) {
    to = char_start(source, to);
    const size_t blank = source.find_last_of(" \n\t", to);
    if (blank != std::string_view::npos && blank > from) to = blank;
  }
  Excerpt out;
  const bool cut_before = from > 0, cut_after = to < source.size();
  if (cut_before) {
    out.text += "\xE2\x80\xA6 ";
    out.html += "&hellip; ";
  }
  size_t at = from;
  for (const Located& l : found) {
    if (l.start < from || l.end > to) continue;
    const std::string_view before = source.substr(at, l.start - at);
    const std::string_view word = source.substr(l.start, l.end - l.start);
    out.text.append(before);
    out.text.append(word);
    append_html(out.html, before);
    out.html += "<mark>";
    append_html(out.html, word);
    out.html += "</mark>";
    at = l.end;
  }
  const std::string_view rest = source.substr(at, to - at);
  out.text.append(rest);
  append_html(out.html, rest);
  if (cut_after) {
    out.text += " \xE2\x80\xA6";
    out.html += " &hellip;";
  }
  for (std::string* s : {&out.text, &out.html}) std::replace(s->begin(), s->end(), '\n', ' ');
  while (!out.text.empty() && is_space(static_cast<unsigned char>(out.text.back()))) out.text.pop_back();
  return out;
}

}  // namespace kwest::web
