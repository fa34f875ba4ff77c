#include "index/word_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kwest {
namespace {

// A sorted list of words as a source: each entry is a word and the tag of
// the list it came from.
struct ListSource {
  std::vector<std::string> words;
  size_t at = 0;
  bool started = false;
  int advances = 0;

  bool advance() {
    ++advances;
    if (started) ++at;
    started = true;
    return at < words.size();
  }
  const std::string& word() const { return words[at]; }
};

struct ByWord {
  int operator()(const ListSource& a, const ListSource& b) const { return a.word().compare(b.word()); }
};

// Every word comes once, as the group of the sources that hold it in input
// order, and each source is moved on only after its group was given.
TEST(WordMerge, GroupsEqualWordsInInputOrder) {
  std::vector<ListSource> lists = {
      {{"b", "d", "e"}}, {{}}, {{"a", "b", "e"}}, {{"b", "c"}}, {{"e"}},
  };
  std::vector<ListSource*> sources;
  for (ListSource& list : lists) sources.push_back(&list);
  WordMerge<ListSource, ByWord> merge(sources, ByWord{});
  std::string text;
  for (const std::vector<size_t>* group = &merge.next(); !group->empty(); group = &merge.next()) {
    text += merge.source(group->front()).word() + ":";
    for (size_t i : *group) {
      EXPECT_EQ(merge.source(i).word(), merge.source(group->front()).word());
      text += std::to_string(i);
    }
    text += " ";
  }
  EXPECT_EQ(text, "a:2 b:023 c:3 d:0 e:024 ");
  EXPECT_TRUE(merge.next().empty());
  // One advance per entry and one more at each list's end, none after it.
  for (const ListSource& list : lists) EXPECT_EQ(list.advances, static_cast<int>(list.words.size()) + 1);
}

TEST(WordMerge, NoSources) {
  WordMerge<ListSource, ByWord> merge({}, ByWord{});
  EXPECT_TRUE(merge.next().empty());
}

}  // namespace
}  // namespace kwest
