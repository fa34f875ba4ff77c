#include "text/meta_tags.h"

#include <gtest/gtest.h>

#include "index/property_writer.h"
#include "index_builder.h"
#include "support.h"
#include "text/word_recorder.h"

namespace kwest {
namespace {

using Lines = std::vector<std::string>;

class MetaTagsTest : public ::testing::Test {
 protected:
  MetaTagsTest() {
    keywords = names().add("keywords", false).id;
    description = names().add("description", true).id;
    both = names().add("both", true).id;
    names().add("both", false);
  }
  MetaNames& names() { return t.meta_names; }

  // Indexes the tag in the head (structure 5).
  int index(const std::string& tag) {
    WordRules rules(t.settings);
    WordFiler filer(rules, t.stop_words, t.settings.use_stemming, words);
    return index_meta_tag(filer, names(), tag, 5, found);
  }
  std::string filed(const std::string& word, int meta_id) { return word + " 0 5 " + std::to_string(meta_id); }

  test::TestTables t;
  test::WordRecorder words;
  PropertyList found;
  int keywords = 0, description = 0, both = 0;
};

TEST_F(MetaTagsTest, NameIds) {
  struct Case {
    std::string tag;
    int id;
    int property;
  };
  const Case cases[] = {
      {"meta name=\"keywords\" content=\"x\"", keywords, 0},
      {"META NAME=KEYWORDS CONTENT=\"x\"", keywords, 0},
      {"meta name = \" Keywords\"", keywords, 0},
      {"meta name=\"description\"", 1, description},
      {"meta name=both", both, both},
      {"!-- META START NAME=keywords --", keywords, 0},
      {"meta name=\"other\"", 1, 0},
      {"meta content=\"x\"", 1, 0},
      {"meta name", 1, 0},
      {"meta name=\"\" content=\"keywords\"", 1, 0},
      // Only a space or a double quote ends a name.
      {"meta name=keywords\tcontent=\"x\"", 1, 0},
      {"meta name=" + std::string(2000, 'k'), 1, 0},
  };
  for (const Case& c : cases) {
    int property = -1;
    EXPECT_EQ(tag_meta_name_id(c.tag, names(), &property), c.id) << c.tag;
    EXPECT_EQ(property, c.property) << c.tag;
    EXPECT_EQ(tag_meta_name_id(c.tag, names()), c.id) << c.tag;
  }
}

TEST_F(MetaTagsTest, ContentWordsUnderTheMetaId) {
  EXPECT_EQ(index("meta name=\"keywords\" content=\"Fast, Cheap\""), 2);
  EXPECT_EQ(words.lines, Lines({filed("fast", keywords), filed("cheap", keywords)}));
  EXPECT_TRUE(found.empty());

  // An unconfigured name files ordinary words; the content may come first.
  words.lines.clear();
  EXPECT_EQ(index("meta content=\"one two!\" name=\"x\""), 2);
  EXPECT_EQ(words.lines, Lines({filed("one", 1), filed("two", 1)}));

  // Escaped double quotes do not end the content.
  words.lines.clear();
  EXPECT_EQ(index("meta name=keywords content=\"say \\\"hi\\\" now\""), 3);
  EXPECT_EQ(words.lines, Lines({filed("say", keywords), filed("hi", keywords), filed("now", keywords)}));

  // Without a double quote after CONTENT there is no content; an unquoted
  // value before another quoted attribute is not skipped.
  words.lines.clear();
  EXPECT_EQ(index("meta name=keywords content=foo"), 0);
  EXPECT_EQ(index("meta name=keywords"), 0);
  EXPECT_EQ(index("meta name=keywords content=foo lang=\"bar baz\""), 2);
  EXPECT_EQ(words.lines, Lines({filed("bar", keywords), filed("baz", keywords)}));
}

TEST_F(MetaTagsTest, Properties) {
  // The value is kept as written; the words go under 1 for a property only.
  EXPECT_EQ(index("meta name=description content=\"Fast &amp; Cheap\""), 3);
  EXPECT_EQ(words.lines, Lines({filed("fast", 1), filed("cheap", 1)}));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].meta_id, description);
  EXPECT_EQ(found[0].value, "Fast &amp; Cheap");

  // A name that is a meta name and a property gets both.
  words.lines.clear();
  found.clear();
  EXPECT_EQ(index("meta name=both content=\"Deep\""), 1);
  EXPECT_EQ(words.lines, Lines({filed("deep", both)}));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].value, "Deep");

  // A property value ends at the first double quote, escaped or not; the
  // property is kept even when no word is accepted.
  found.clear();
  t.stop_words.add("say");
  t.stop_words.add("hi");
  EXPECT_EQ(index("meta name=description content=\"say \\\"hi\""), 2);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].value, "say \\");
  found.clear();
  EXPECT_EQ(index("meta name=description content=\"say"), 1);
  EXPECT_EQ(index("meta name=description content=\"\""), 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].value, "");
}

TEST(DocProperties, NewestFirst) {
  PropertyList list;
  test::add_property(list, 2, "old");
  add_doc_properties(list, PropertyList{{3, "a"}, {4, "b"}});
  test::add_property(list, 5, "new");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].value, "new");
  EXPECT_EQ(list[1].value, "b");
  EXPECT_EQ(list[2].value, "a");
  EXPECT_EQ(list[3].value, "old");
}

}  // namespace
}  // namespace kwest
