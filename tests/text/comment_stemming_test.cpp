#include <gtest/gtest.h>

#include "support.h"
#include "text/parser.h"
#include "text/word_recorder.h"

namespace kwest {
namespace {

// Comment words are stemmed only after they passed the word tests, so a
// stem can come out empty ("s"). An empty word must never be filed: it would
// become a word record without a word.
TEST(CommentStemming, CommentWordStemmedToNothingIsNotFiled) {
  test::TempDir dir;
  test::TestTables t;
  t.settings.use_stemming = true;
  test::WordRecorder words;
  const std::string path = dir.file("a.html");
  test::write_file(path, "<!-- s Cats -->");
  ByteReader reader;
  ASSERT_TRUE(reader.open(path));
  DocumentParser parser(t.parse_context(), words);
  // Every word cut from a comment is counted, filed or not.
  EXPECT_EQ(t.parse_into(parser, reader, path, "a.html", false), 2);
  EXPECT_EQ(words.lines, std::vector<std::string>({"cat 0 17 1"}));
}

}  // namespace
}  // namespace kwest
