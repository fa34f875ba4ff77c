/*
 * Builds the set of stop words and the separate list of words recorded as removed. Each added word
 * goes into a bucket, which fixes its place in the enumeration, and into an entry that the slot
 * table and the bit filter lead to, so these four must change together. The built-in list enters
 * through the same path as any other word. Recording a removed word only reads the table; making
 * that word a stop word is a separate call.
 */
#include "config/stop_words.h"

namespace kwest {

void StopWordTable::add(std::string_view word) {
  // Hashed once here: the duplicate check, the stored entry, the filter bit and the slot all use
  // this value.
  const uint64_t hash = word_hash(word);
  // On an empty table the filter has no bit set, so this answers before the probe would index
  // slots_, which has no elements yet.
  if (contains(word, hash)) return;
  buckets_[string_hash(word, kSmallBuckets)].emplace_back(word);
  entries_.push_back(Entry{hash, std::string(word)});
  // The top 12 bits give a number from 0 to 4095. For 130 the next line sets bit 2 of filter_[2],
  // as 130 = 2 * 64 + 2.
  const uint64_t bit = hash >> (64 - kFilterBits);
  filter_[bit / 64] |= uint64_t{1} << (bit % 64);
  // The new entry is already counted. With 1024 slots, the 512th word still fits (1024 is not more
  // than 1024), and the 513th makes the table grow to 2048.
  if (entries_.size() * 2 > slots_.size()) {
    grow_slots();
    // Growing has placed every entry, the new one included; going on would give it a second slot.
    return;
  }
  const size_t mask = slots_.size() - 1;
  // Probing must start and step exactly as contains() does, or the word would not be found. With
  // 1024 slots, a taken slot 1023 is followed by slot 0.
  size_t i = static_cast<size_t>(hash) & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  // The size after the append is the new entry's index plus one: the third word is stored as 3 and
  // read back as entries_[2].
  slots_[i] = static_cast<uint32_t>(entries_.size());
}

void StopWordTable::grow_slots() {
  // Sizes stay powers of two, which the mask needs. The old slots are wiped, since a word's place
  // depends on the table size.
  slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, 0);
  const size_t mask = slots_.size() - 1;
  // Entries are known to be distinct, so they are placed by their stored hashes without comparing
  // words.
  for (size_t e = 0; e < entries_.size(); ++e) {
    size_t i = static_cast<size_t>(entries_[e].hash) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(e + 1);
  }
}

void StopWordTable::add_builtin() {
  // A word already present, such as the second "we", is skipped and keeps its earlier place in the
  // enumeration.
  for (std::string_view word : builtin_stop_words()) add(word);
}

const std::vector<std::string_view>& builtin_stop_words() {
  // Built on the first call and kept until the program ends; the views point at string literals,
  // so they stay valid too.
  static const std::vector<std::string_view> kWords = {
      "a",          "above",       "according",    "across",     "actually",  "adj",        "after",     "afterwards",
      "again",      "against",     "all",          "almost",     "alone",     "along",      "already",   "also",
      "although",   "always",      "among",        "amongst",    "an",        "and",        "another",   "any",
      "anyhow",     "anyone",      "anything",     "anywhere",   "are",       "aren",       "aren't",    "around",
      "as",         "at",          "be",           "became",     "because",   "become",     "becomes",   "becoming",
      "been",       "before",      "beforehand",   "begin",      "beginning", "behind",     "being",     "below",
      "beside",     "besides",     "between",      "beyond",     "billion",   "both",       "but",       "by",
      "can",        "can't",       "cannot",       "caption",    "co",        "could",      "couldn",    "couldn't",
      "did",        "didn",        "didn't",       "do",         "does",      "doesn",      "doesn't",   "don",
      "don't",      "down",        "during",       "each",       "eg",        "eight",      "eighty",    "either",
      "else",       "elsewhere",   "end",          "ending",     "enough",    "etc",        "even",      "ever",
      "every",      "everyone",    "everything",   "everywhere", "except",    "few",        "fifty",     "first",
      "five",       "for",         "former",       "formerly",   "forty",     "found",      "four",      "from",
      "further",    "had",         "has",          "hasn",       "hasn't",    "have",       "haven",     "haven't",
      "he",         "hence",       "her",          "here",       "hereafter", "hereby",     "herein",    "hereupon",
      "hers",       "herself",     "him",          "himself",    "his",       "how",        "however",   "hundred",
      "ie",         "i.e.",        "if",           "in",         "inc",       "inc.",       "indeed",    "instead",
      "into",       "is",          "isn",          "isn't",      "it",        "its",        "itself",    "last",
      "later",      "latter",      "latterly",     "least",      "less",      "let",        "like",      "likely",
      "ll",         "ltd",         "made",         "make",       "makes",     "many",       "maybe",     "me",
      "meantime",   "meanwhile",   "might",        "million",    "miss",      "more",       "moreover",  "most",
      "mostly",     "mr",          "mrs",          "much",       "must",      "my",         "myself",    "namely",
      "neither",    "never",       "nevertheless", "next",       "nine",      "ninety",     "no",        "nobody",
      "none",       "nonetheless", "noone",        "nor",        "not",       "nothing",    "now",       "nowhere",
      "of",         "off",         "often",        "on",         "once",      "one",        "only",      "onto",
      "or",         "others",      "otherwise",    "our",        "ours",      "ourselves",  "out",       "over",
      "overall",    "own",         "per",          "perhaps",    "rather",    "re",         "recent",    "recently",
      "same",       "seem",        "seemed",       "seeming",    "seems",     "seven",      "seventy",   "several",
      "she",        "should",      "shouldn",      "shouldn't",  "since",     "six",        "sixty",     "so",
      "some",       "somehow",     "someone",      "something",  "sometime",  "sometimes",  "somewhere", "still",
      "stop",       "such",        "taking",       "ten",        "than",      "that",       "the",       "their",
      "them",       "themselves",  "then",         "thence",     "there",     "thereafter", "thereby",   "therefore",
      "therein",    "thereupon",   "these",        "they",       "thirty",    "this",       "those",     "though",
      "thousand",   "three",       "through",      "throughout", "thru",      "thus",       "to",        "together",
      "too",        "toward",      "towards",      "trillion",   "twenty",    "two",        "under",     "unless",
      "unlike",     "unlikely",    "until",        "up",         "upon",      "us",         "used",      "using",
      "ve",         "very",        "via",          "was",        "wasn",      "we",         "we",        "well",
      "were",       "weren",       "weren't",      "what",       "whatever",  "when",       "whence",    "whenever",
      "where",      "whereafter",  "whereas",      "whereby",    "wherein",   "whereupon",  "wherever",  "whether",
      "which",      "while",       "whither",      "who",        "whoever",   "whole",      "whom",      "whomever",
      "whose",      "why",         "will",         "with",       "within",    "without",    "won",       "would",
      "wouldn",     "wouldn't",    "yes",          "yet",        "you",       "your",       "yours",     "yourself",
      "yourselves",
  };
  return kWords;
}

void RemovedWordList::record(std::string_view word, const StopWordTable& stop_words) {
  // The word must be recorded before it is added to the table, or it is dropped here. Words
  // already in words_ are not checked, so recording one twice without adding it lists it twice.
  if (stop_words.contains(word)) return;
  words_.emplace_back(word);
}

}  // namespace kwest
