#include "index/document_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_builder.h"

namespace kwest {
namespace {

using test::add_word;

std::string store_text(const IndexStore& store) {
  std::string text;
  for (const WordNode& node : store.nodes()) {
    text += node.word + " count " + std::to_string(node.file_count) + ":";
    for (const WordLocation& l : node.locations)
      text += " {" + std::to_string(l.file_number) + " f" + std::to_string(l.frequency) + " e" +
              std::to_string(l.emphasis) + " s" + std::to_string(l.structure) + " m" + std::to_string(l.meta_id) + "}";
    text += "\n";
  }
  return text;
}

// Gathering a document's occurrences and committing them must leave the store
// exactly as recording each occurrence on its own does: locations, their
// order, frequencies, emphasis counts, structure bits and file counts.
TEST(DocumentWords, CommitMatchesOneOccurrenceAtATime) {
  struct Occurrence {
    const char* word;
    int32_t emphasis, structure, meta;
  };
  struct Document {
    int32_t file;
    std::vector<Occurrence> occurrences;
  };
  const std::vector<Document> documents = {
      {1, {{"alpha", 0, 9, 1}, {"beta", 5, 7, 1}, {"alpha", 5, 3, 1}, {"alpha", 0, 9, 2}, {"beta", 0, 9, 1}}},
      {2, {{"beta", 5, 7, 1}, {"beta", 5, 7, 1}, {"gamma", 0, 17, 3}, {"alpha", 0, 9, 2}, {"alpha", 0, 9, 1}}},
      {3, {{"a-long-word-of-more-than-sixteen-bytes", 5, 33, 1}, {"a-long-word-of-more-than-sixteen-bytes", 0, 1, 1}}},
      {3, {{"alpha", 5, 65, 1}, {"delta", 0, 9, 1}, {"alpha", 0, 9, 1}}},  // a file entered in two parts
      {4, {}},
      {5, {{"beta", 0, 9, 2}, {"beta", 0, 9, 1}, {"beta", 5, 3, 2}}},
  };
  IndexStore one_by_one, gathered;
  DocumentWords words;
  for (const Document& d : documents) {
    for (const Occurrence& o : d.occurrences) {
      add_word(one_by_one, o.word, d.file, o.emphasis, o.structure, o.meta);
      words.add(o.word, o.emphasis, o.structure, o.meta);
    }
    commit_words(gathered, words, d.file);
    EXPECT_TRUE(words.empty());
  }
  EXPECT_EQ(store_text(gathered), store_text(one_by_one));
  EXPECT_EQ(gathered.unique_word_count(), 5u);
}

// A document with more distinct words than the first table holds grows it,
// and the table is emptied for the next document.
TEST(DocumentWords, ManyDistinctWords) {
  IndexStore one_by_one, gathered;
  DocumentWords words;
  for (int32_t file : {1, 2}) {
    for (int i = 0; i < 5000; ++i) {
      const std::string word = "w" + std::to_string(i * 7 % (1000 * file));
      add_word(one_by_one, word, file, i % 3 == 0 ? 5 : 0, 1 << (i % 4), 1 + i % 2);
      words.add(word, i % 3 == 0 ? 5 : 0, 1 << (i % 4), 1 + i % 2);
    }
    commit_words(gathered, words, file);
  }
  EXPECT_EQ(store_text(gathered), store_text(one_by_one));
}

}  // namespace
}  // namespace kwest
