#include "text/parser.h"

#include <gtest/gtest.h>

#include "core/structure_flags.h"
#include "support.h"
#include "text/word_recorder.h"

namespace kwest {
namespace {

using Lines = std::vector<std::string>;

class ParserTest : public ::testing::Test {
 protected:
  // Parses one document with a fresh parser (so setting changes take effect)
  // and returns the word count; the filed words are in words.lines.
  int parse(const std::string& document, const std::string& title = "", bool no_contents = false) {
    std::string path = dir.file("doc" + std::to_string(++documents));
    test::write_file(path, document);
    ByteReader reader;
    EXPECT_TRUE(reader.open(path));
    DocumentParser parser(t.parse_context(), words);
    return t.parse_into(parser, reader, path, title, no_contents);
  }

  test::TempDir dir;
  test::TestTables t;
  test::WordRecorder words;
  int documents = 0;
};

// Each row is one document and the words it files, as "word file emphasis
// structure meta", with the count the parser returns.
TEST_F(ParserTest, StructureEmphasisAndCounts) {
  struct Case {
    std::string document;
    Lines filed;
    int count;
  };
  const Case cases[] = {
      {"Hello World", {"hello 0 1 1", "world 0 1 1"}, 2},
      {"<title>Hello</title> there", {"hello 5 3 1", "there 0 1 1"}, 2},
      {"<TITLE lang=en>Hi</Title>", {"hi 5 3 1"}, 1},
      {"<h2>Big</h2>", {"big 5 33 1"}, 1},
      {"<h12>x</H3>y", {"x 5 33 1", "y 0 1 1"}, 2},
      {"<b>bold</b>", {"bold 0 65 1"}, 1},
      {"<b><i>y</i>z</b>w", {"y 0 65 1", "z 0 1 1", "w 0 1 1"}, 3},
      {"<html><head>a</head><body>b<em>c</em></body>d", {"a 0 5 1", "b 0 9 1", "c 0 73 1", "d 0 1 1"}, 4},
      // The word before a tag takes the structure in force before it.
      {"one<b>two", {"one 0 1 1", "two 0 65 1"}, 2},
      // Stripping and folding of running text.
      {"(Quote) end.), ...", {"quote 0 1 1", "end 0 1 1"}, 2},
      // An unfinished tag at the end is ignored; the word before it is kept.
      {"abc<b class=", {"abc 0 1 1"}, 1},
      // Unknown tags, script contents and a '>' without a tag are ordinary text.
      {"<script>var x</script> a>b", {"var 0 1 1", "x 0 1 1", "a 0 1 1", "b 0 1 1"}, 4},
  };
  for (const Case& c : cases) {
    test::TestTables fresh;
    words.lines.clear();
    std::string path = dir.file("row");
    test::write_file(path, c.document);
    ByteReader reader;
    ASSERT_TRUE(reader.open(path));
    DocumentParser parser(fresh.parse_context(), words);
    EXPECT_EQ(fresh.parse_into(parser, reader, path, "", false), c.count) << c.document;
    EXPECT_EQ(words.lines, c.filed) << c.document;
    EXPECT_EQ(fresh.store.file_word_count(1), c.count) << c.document;
  }
}

TEST_F(ParserTest, RegistersTheDocument) {
  std::string path = dir.file("a.html");
  test::write_file(path, "<title>T</title>12345");
  ByteReader reader;
  ASSERT_TRUE(reader.open(path));
  DocumentParser parser(t.parse_context(), words);
  t.parse_into(parser, reader, path, "The Title", false);
  ASSERT_EQ(t.store.files().size(), 1u);
  const FileEntry file = t.store.files().at(0);
  EXPECT_EQ(file.path, path);
  EXPECT_EQ(file.title, "The Title");
  EXPECT_EQ(file.size, 21);
}

TEST_F(ParserTest, EntersTheDocumentInTheStore) {
  std::string path = dir.file("a.html");
  test::write_file(path, "<title>Hi</title>hi");
  ByteReader reader;
  ASSERT_TRUE(reader.open(path));
  DocumentParser parser(t.parse_context());
  EXPECT_EQ(t.parse_into(parser, reader, path, "Hi", false), 2);
  ASSERT_EQ(t.store.nodes().size(), 1u);
  const WordNode& node = t.store.nodes()[0];
  EXPECT_EQ(node.word, "hi");
  ASSERT_EQ(node.locations.size(), 1u);
  EXPECT_EQ(node.locations[0].frequency, 2);
  EXPECT_EQ(node.locations[0].structure, IN_FILE | IN_TITLE);
  EXPECT_EQ(node.locations[0].meta_id, 1);
}

TEST_F(ParserTest, FileNumbersSkipMultiplesOf128) {
  // One parser for the run, both kinds of document in turn.
  DocumentParser parser(t.parse_context());
  std::string path = dir.file("w");
  test::write_file(path, "w");
  for (int k = 1; k <= 129; ++k) {
    ByteReader reader;
    ASSERT_TRUE(reader.open(path));
    t.parse_into(parser, reader, path, "w", k % 2 == 0);
  }
  ASSERT_EQ(t.store.nodes().size(), 1u);
  const LocationList& locations = t.store.nodes()[0].locations;
  ASSERT_EQ(locations.size(), 129u);
  EXPECT_EQ(locations[0].file_number, 1);
  EXPECT_EQ(locations[2].file_number, 3);
  EXPECT_EQ(locations[126].file_number, 127);
  EXPECT_EQ(locations[127].file_number, 129);
  EXPECT_EQ(locations[128].file_number, 130);
}

TEST_F(ParserTest, CountsOnlyFiledWordsOfRunningText) {
  t.stop_words.add("the");
  EXPECT_EQ(parse("the cat"), 1);
  EXPECT_EQ(words.lines, Lines({"cat 0 1 1"}));
}

TEST_F(ParserTest, WordsKeepTheirFirst999Bytes) {
  t.settings.max_word_limit = 2000;
  std::string run;
  while (run.size() < 1200) run += "ab";
  EXPECT_EQ(parse(run + " next"), 2);
  ASSERT_EQ(words.lines.size(), 2u);
  EXPECT_EQ(words.lines[0], run.substr(0, 999) + " 0 1 1");
}

// The reader hands the parser its buffer a window at a time; words, tags,
// escaped '>' and overlong runs that cross from one window into the next must
// come out as they do from one large window.
TEST_F(ParserTest, ReaderWindowsDoNotChangeTheWords) {
  std::string long_word;
  while (long_word.size() < 1003) long_word += "abcdefghij";
  const std::string long_tag = "<!" + std::string(2000, 'c') + "\\>more>";
  const std::string document = "<html><title>Two Words</title>" + long_word + " a <b>bold</b>z<!-- x\\>y -->" +
                               long_tag + "tail <i\\>>em</i> <meta name=\"k\" content=\"v w\">end<";
  auto parse_with = [&](size_t buffer, const std::string& word_characters) {
    test::TestTables fresh;
    fresh.settings.max_word_limit = 2000;
    if (!word_characters.empty()) fresh.settings.word_characters = word_characters;
    test::WordRecorder recorded;
    const std::string path = dir.file("windows");
    test::write_file(path, document);
    ByteReader reader(buffer);
    EXPECT_TRUE(reader.open(path));
    DocumentParser parser(fresh.parse_context(), recorded);
    const int count = fresh.parse_into(parser, reader, path, "", false);
    recorded.lines.push_back("count " + std::to_string(count));
    return recorded.lines;
  };
  // A '<' configured as a word character stays in the word across the tag.
  for (const std::string& chars : {std::string(), std::string("abcdeghilmnoqrstvwxyz<")}) {
    const Lines whole = parse_with(1 << 16, chars);
    ASSERT_GT(whole.size(), 10u);
    for (size_t buffer : {1, 2, 3, 7, 64}) EXPECT_EQ(parse_with(buffer, chars), whole) << buffer << " " << chars;
  }
  EXPECT_EQ(parse_with(5, "abcdeghilmnoqrstvwxyz<")[0], "words<abcde 0 1 1");
}

TEST_F(ParserTest, Entities) {
  // Running text converts before folding, a comment after it.
  EXPECT_EQ(parse("caf&eacute; &Eacute;t&eacute;<!-- &Eacute;t&eacute; -->"), 5);
  EXPECT_EQ(words.lines, Lines({"caf\xe9 0 1 1", "\xc9 0 1 1", "t\xe9 0 1 1", "\xe9 0 17 1", "t\xe9 0 17 1"}));
}

TEST_F(ParserTest, Comments) {
  t.stop_words.add("the");
  // A comment counts every word cut, filed or not; emphasis is always 0.
  EXPECT_EQ(parse("<title><!-- the Hello --></title><!DOCTYPE html>"), 4);
  EXPECT_EQ(words.lines, Lines({"hello 0 19 1", "doctype 0 17 1", "html 0 17 1"}));

  words.lines.clear();
  t.settings.index_comments = 0;
  EXPECT_EQ(parse("<!-- hello -->x"), 1);
  EXPECT_EQ(words.lines, Lines({"x 0 1 1"}));
}

TEST_F(ParserTest, LongAndEscapedTags) {
  // A '>' after a backslash does not end the tag; the rest is running text.
  EXPECT_EQ(parse("<!-- a\\>b -->after"), 3);
  EXPECT_EQ(words.lines, Lines({"a 0 17 1", "b 0 17 1", "after 0 1 1"}));

  // The handlers see the first 1998 bytes of a longer tag.
  words.lines.clear();
  EXPECT_EQ(parse("<!" + std::string(1990, ' ') + "early late>after"), 3);
  EXPECT_EQ(words.lines, Lines({"early 0 17 1", "l 0 17 1", "after 0 1 1"}));

  // Past the kept bytes, the byte read before a '>' still decides whether it
  // ends the tag, so a backslash among the kept bytes cannot swallow the rest
  // of the document.
  words.lines.clear();
  EXPECT_EQ(parse("<!" + std::string(1996, ' ') + "\\xx>after"), 1);
  EXPECT_EQ(words.lines, Lines({"after 0 1 1"}));
}

TEST_F(ParserTest, MetaStartAndEnd) {
  int author = t.meta_names.add("author", false).id;
  ASSERT_GE(author, 2);
  std::string a = std::to_string(author);
  EXPECT_EQ(parse("<!-- META START NAME=author -->Ann<!-- META END -->Bob"
                  "<!-- meta start name=\"author\" -->Cy<!-- comment -->"),
            4);
  // The markers are not comments; a comment under a START marker is filed under 1.
  EXPECT_EQ(words.lines, Lines({"ann 0 1 " + a, "bob 0 1 1", "cy 0 1 " + a, "comment 0 17 1"}));

  // An unknown name selects 1; the next document starts at 1 again.
  words.lines.clear();
  EXPECT_EQ(parse("<!-- META START NAME=other -->x"), 1);
  EXPECT_EQ(parse("y"), 1);
  EXPECT_EQ(words.lines, Lines({"x 0 1 1", "y 0 1 1"}));
}

TEST_F(ParserTest, MetaTags) {
  int keywords = t.meta_names.add("keywords", false).id;
  int author = t.meta_names.add("author", true).id;
  int price = t.meta_names.add("price", true).id;
  std::string k = std::to_string(keywords);
  EXPECT_EQ(parse("<head><meta name=\"keywords\" content=\"Fast, Cheap\">"
                  "<meta name=author content=\"Ann\"><META NAME=price CONTENT=\"10\">"
                  "<meta name=keywords></head>"),
            4);
  EXPECT_EQ(words.lines, Lines({"fast 0 5 " + k, "cheap 0 5 " + k, "ann 0 5 1", "10 0 5 1"}));
  // Properties are kept newest first.
  const PropertyList properties = t.store.files().at(0).properties;
  ASSERT_EQ(properties.size(), 2u);
  EXPECT_EQ(properties[0].meta_id, price);
  EXPECT_EQ(properties[0].value, "10");
  EXPECT_EQ(properties[1].meta_id, author);
  EXPECT_EQ(properties[1].value, "Ann");
}

TEST_F(ParserTest, NoContentsIndexesTheTitleOnly) {
  t.stop_words.add("the");
  EXPECT_EQ(parse("never read", "Running the Dogs", true), 3);
  EXPECT_EQ(words.lines, Lines({"running 0 1 1", "dogs 0 1 1"}));
  EXPECT_EQ(t.store.file_word_count(1), 100);

  words.lines.clear();
  t.settings.use_stemming = true;
  EXPECT_EQ(parse("", "Running Dogs", true), 2);
  EXPECT_EQ(words.lines, Lines({"run 0 1 1", "dog 0 1 1"}));
}

// Tags that lie within a window are read where they lie, and copied only
// when they go on past it: META tags and comments, a tag longer than is kept
// and a '>' after a backslash give the same words either way.
TEST_F(ParserTest, TagsWithinAndAcrossBufferWindows) {
  const std::string document =
      "<html><head><TITLE>The Hello</TITLE><meta name=\"author\" content=\"Jo Doe\"></head>\n"
      "<body>Plain (Quoted) words, end. <a href=\"x\\>y\">Linked</a> b&amp;c &#65;bc\n"
      "<!-- META START NAME=\"author\" -->Inside meta<!-- META END -->\n"
      "<h2 class=\"" +
      std::string(2500, 'k') + "\">Head" + std::string(1100, 'L') + "ing</h2> <b>Bold</b>tail";
  const std::string path = dir.file("windows.html");
  test::write_file(path, document);
  auto read_with = [&](size_t buffer) {
    test::TestTables tables;
    tables.meta_names.add("author", false);
    tables.stop_words.add("the");
    words.lines.clear();
    ByteReader reader(buffer);
    EXPECT_TRUE(reader.open(path));
    DocumentParser parser(tables.parse_context(), words);
    const int count = tables.parse_into(parser, reader, path, "", false);
    return std::make_pair(count, words.lines);
  };
  const auto whole = read_with(1 << 16);
  // The META tag's and the META comment's words under the meta id, the
  // heading's overlong word refused.
  EXPECT_EQ(whole.first, 15);
  EXPECT_EQ(whole.second.at(1), "jo 0 5 2");
  EXPECT_EQ(whole.second.at(11), "inside 0 9 2");
  EXPECT_EQ(whole.second.at(13), "bold 0 73 1");
  for (size_t buffer : {1, 2, 3, 5, 7, 64, 1000, 2001})
    EXPECT_EQ(read_with(buffer), whole) << "buffer of " << buffer << " bytes";
}

TEST(UpdateStructure, TagNames) {
  struct Case {
    const char* tag;
    int before;
    int after;
  };
  const int all = 0x7f;
  const Case cases[] = {
      {"title", IN_FILE, IN_FILE | IN_TITLE},
      {"TITLE lang=en", IN_FILE, IN_FILE | IN_TITLE},
      {"title\tx", IN_FILE, IN_FILE | IN_TITLE},
      {"titles", IN_FILE, IN_FILE},
      {"/title", all, all & ~IN_TITLE},
      {"head", IN_FILE, IN_FILE | IN_HEAD},
      {"/Head", all, all & ~IN_HEAD},
      {"body bgcolor=x", IN_FILE, IN_FILE | IN_BODY},
      {"/body", all, all & ~IN_BODY},
      {"h1", IN_FILE, IN_FILE | IN_HEADER},
      {"H0", IN_FILE, IN_FILE | IN_HEADER},
      {"h12 class=x", IN_FILE, IN_FILE | IN_HEADER},
      {"hr", IN_FILE, IN_FILE},
      {"/h9x", all, all & ~IN_HEADER},
      {"/hr", all, all},
      {"em", IN_FILE, IN_FILE | IN_EMPHASIZED},
      {"STRONG", IN_FILE, IN_FILE | IN_EMPHASIZED},
      {"b", IN_FILE, IN_FILE | IN_EMPHASIZED},
      {"i", IN_FILE, IN_FILE | IN_EMPHASIZED},
      {"/em", all, all & ~IN_EMPHASIZED},
      {"/strong", all, all & ~IN_EMPHASIZED},
      {"/B", all, all & ~IN_EMPHASIZED},
      {"/i", all, all & ~IN_EMPHASIZED},
      {"br", IN_FILE, IN_FILE},
      {"", IN_FILE, IN_FILE},
      {"!-- title --", IN_FILE, IN_FILE},
  };
  for (const Case& c : cases) EXPECT_EQ(update_structure(c.tag, c.before), c.after) << c.tag;
}

// The shortest tags that hold the words looked for, and one byte less.
TEST(TagAction, Table) {
  struct Case {
    const char* tag;
    bool index_comments;
    TagAction action;
  };
  const Case cases[] = {
      {"meta name=\"a\" content=\"b\"", false, TagAction::kMetaTag},
      {"NAMETACONTENT", false, TagAction::kMetaTag},
      {"contentnameta", false, TagAction::kMetaTag},
      {"NAMETACONTEN", false, TagAction::kNone},
      {"meta content=x", false, TagAction::kNone},
      {"!-- META START NAME=\"a\" --", false, TagAction::kMetaStart},
      {"!METAEND", false, TagAction::kMetaEnd},
      {"!endmeta", true, TagAction::kMetaEnd},
      {"!METAEN", true, TagAction::kComment},
      {"!METAEN", false, TagAction::kNone},
      {"!", true, TagAction::kComment},
      {"", true, TagAction::kNone},
      {"metastartend", false, TagAction::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(tag_action(c.tag, c.index_comments), c.action) << c.tag;
}

TEST(ExtractTitle, Cases) {
  test::TempDir dir;
  struct Case {
    std::string contents;
    std::string title;
  };
  const std::string fallback = "page.html";
  const Case cases[] = {
      {"<html><head><title>  My \"Page\"  </title>", "My 'Page"},
      {"<TITLE>Line\none</TITLE>", "Line one"},
      {"<title lang=en>X</title>", fallback},
      {"<title>A<b>B</b></title>", "A"},
      {"<title>A<title>B</title>", "AB"},
      {"</title>", fallback},
      {"<title>  \"\" </title>", fallback},
      {"<title>never closed", fallback},
      {"<title>X</title", fallback},
      {"", fallback},
      {std::string(11, '\n') + "<title>T</title>", "T"},
      {std::string(12, '\n') + "<title>T</title>", fallback},
      {"<title>T" + std::string(12, '\n') + "</title>", fallback},
      // Newlines inside tags do not count.
      {"<meta" + std::string(20, '\n') + "><title>T</title>", "T"},
      {"<title>" + std::string(300, 'x') + "</title>", std::string(199, 'x')},
      {"<title>" + std::string(300, ' ') + "x</title>", "x"},
  };
  for (const Case& c : cases) {
    std::string path = dir.file("page.html");
    test::write_file(path, c.contents);
    EXPECT_EQ(extract_title(path, "dir/sub/page.html"), c.title) << c.contents;
    // Read from the document's own stream, which then stands at its start
    // again, however far the title was looked for.
    for (size_t buffer : {3, 1 << 16}) {
      ByteReader in(buffer);
      ASSERT_TRUE(in.open_regular(path));
      EXPECT_EQ(extract_title_and_rewind(in, "dir/sub/page.html"), c.title) << c.contents;
      std::string again(c.contents.size() + 1, '\0');
      EXPECT_EQ(in.read(again.data(), again.size()), c.contents.size()) << c.contents;
      again.resize(c.contents.size());
      EXPECT_EQ(again, c.contents);
    }
  }
  EXPECT_EQ(extract_title(dir.file("missing"), "a/b/gone.html"), "gone.html");
  EXPECT_EQ(extract_title(dir.file("missing"), "plain"), "plain");
  EXPECT_EQ(extract_title(dir.file("missing"), "x/" + std::string(300, 'n')), std::string(199, 'n'));
  // A stream that could not be opened gives the fallback too.
  ByteReader unopened;
  EXPECT_FALSE(unopened.open_regular(dir.file("missing")));
  EXPECT_EQ(extract_title_and_rewind(unopened, "a/b/gone.html"), "gone.html");
}

}  // namespace
}  // namespace kwest
