/*
 * Checks how configuration text becomes settings, one line at a time through apply_config_line and
 * a whole file at a time through read_config_file. A Config owns the state that directives write
 * to, and its field method turns one piece of it into text, so that a table row can pair a line
 * with a key and an expected string. Complaints about bad lines collect in the Config's output,
 * while a failure that ends the run arrives as a RunEnd exception. State builds up over the calls
 * made on one Config, so cases that count on defaults each start with a new one.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/run_end.h"
#include "sources/fs_config.h"
#include "support.h"

namespace kwest {
namespace {

using test::joined;

// A configuration reader over fresh state, with the file-system source's
// directives behind it as in a default run.
struct Config {
  Settings settings;
  MetaNames meta;
  StopWordTable stops;
  RegexCache regex;
  StringOutput out;
  FsRules fs;
  ConfigFlags flags;
  // Must stay the last member: it works on the members above, which have to exist first. The
  // function captures this, so a copied Config would still hand its lines to the original's fs.
  ConfigTarget target{settings, meta, stops,
                      regex,    out,  [this](std::string_view line) { return fs_parse_config_line(fs, line); }};

  bool apply(const std::string& line) {
    // Both marks start false on each call and are dropped afterwards; only flags carries over from
    // one line to the next.
    bool dir = false, file = false;
    return apply_config_line(line, target, flags, dir, file);
  }
  // The field named by key, as text.
  std::string field(const std::string& key) const {
    const Settings& s = settings;
    if (key == "dirs") return joined(s.index_dirs, "|");
    if (key == "nocontents") return joined(s.no_contents, "|");
    if (key == "files") return joined(s.index_files, "|");
    if (key == "verbosity") return std::to_string(s.verbosity);
    if (key == "min") return std::to_string(s.min_word_limit);
    if (key == "comments") return std::to_string(s.index_comments);
    if (key == "max") return std::to_string(s.max_word_limit);
    if (key == "word") return s.word_characters;
    if (key == "begin") return s.begin_characters;
    if (key == "end") return s.end_characters;
    if (key == "last") return s.ignore_last_char;
    if (key == "first") return s.ignore_first_char;
    if (key == "rules") return joined(s.replace_rules, "|");
    if (key == "symlinks") return std::to_string(s.follow_symlinks);
    if (key == "name") return s.index_name;
    if (key == "description") return s.index_description;
    if (key == "pointer") return s.index_pointer;
    if (key == "admin") return s.index_admin;
    if (key == "stemming") return std::to_string(s.use_stemming);
    if (key == "ignoretotal") return std::to_string(s.ignore_total_word_count);
    if (key == "limit") return std::to_string(s.ignore_limit_percent) + "/" + std::to_string(s.ignore_limit_count);
    // Entries come in table order with their ids, a property marked by p: "author:2 title:3", or
    // "date:2p".
    if (key == "meta") {
      std::string m;
      for (const MetaNameEntry& e : meta.entries())
        m += (m.empty() ? "" : " ") + e.name + ":" + std::to_string(e.id) + (e.is_property ? "p" : "");
      return m;
    }
    // Sorted so that expected strings do not depend on the table's own order. The sort compares
    // bytes, so capitals come first: "And|the".
    if (key == "stops") {
      std::vector<std::string> words;
      stops.for_each([&](const std::string& w) { words.push_back(w); });
      std::sort(words.begin(), words.end());
      return joined(words, "|");
    }
    if (key == "indexonly") return joined(fs.index_only, "|");
    if (key == "filenameis") return joined(fs.filename_is, "|");
    // A mistyped key yields text that no row expects; an empty string here would let a row
    // expecting "" pass unnoticed.
    return "?" + key;
  }
};

TEST(ConfigLine, EachDirectiveWithItsValueKind) {
  struct Case {
    std::string line, key, expected;
  };
  // A line listed twice shows both the directive that took it and the one that did not. Row order
  // in the directive table decides: IndexFile stands before IndexName and matches anywhere, so
  // "IndexName My IndexFile set" stores the file "set" and leaves the name empty. MetaNames stands
  // after IndexName, so "IndexName My MetaNames" is simply a name.
  const Case cases[] = {
      {"IndexDir /a \"/b c\" /d\n", "dirs", "/a|/b c|/d"},
      {"indexdir /q\n", "dirs", "/q"},
      {" # IndexDir /x\n", "dirs", "/x"},  // an indented comment is no comment
      {"IndexDir\n", "dirs", ""},          // found anywhere: accepted without a value
      {"NoContents gif .jpg\n", "nocontents", "gif|.jpg"},
      {"IndexFile out.idx\n", "files", "out.idx"},
      {"IndexName My IndexFile set\n", "files", "set"},
      {"IndexName My IndexFile set\n", "name", ""},
      {"IndexName My MetaNames\n", "name", "My MetaNames"},
      {"IndexName My MetaNames\n", "meta", ""},
      {"IndexReport 1\n", "verbosity", "1"},
      {"IndexReport x\n", "verbosity", "0"},  // no digits: 0
      {"IndexReport IndexDir x\n", "dirs", "x"},
      {"IndexReport IndexDir x\n", "verbosity", "3"},
      {"MinWordLimit 3\n", "min", "3"},
      {"IndexComments yes\n", "comments", "0"},  // a number, not yes/no
      {"IndexComments 0\n", "comments", "0"},
      {"MaxWordLimit  \t25\n", "max", "25"},
      {"WordCharacters abc  \n", "word", "abc  "},  // trailing blanks are word characters
      {"WordCharacters ReplaceRules\n", "word", "ReplaceRules"},
      {"WordCharacters ReplaceRules\n", "rules", ""},
      {"BeginCharacters \"xy\"\n", "begin", "xy"},
      {"EndCharacters xyz\n", "end", "xyz"},
      {"IgnoreLastChar !?\n", "last", "!?"},
      {"IgnoreFirstChar <\n", "first", "<"},
      {"ReplaceRules replace /a/ /b/\n", "rules", "replace|/a/|/b/"},
      {"FollowSymLinks eyes\n", "symlinks", "1"},  // "yes" anywhere in the value
      {"FollowSymLinks 1\n", "symlinks", "0"},
      {"FollowSymLinks YES\n", "symlinks", "1"},
      {"IndexName \"My index\"\n", "name", "My index"},
      {"IndexDescription a b \n", "description", "a b "},
      {"IndexPointer http://x/\n", "pointer", "http://x/"},
      {"IndexAdmin me@x\n", "admin", "me@x"},
      {"UseStemming yes\n", "stemming", "1"},
      {"UseStemming no\n", "stemming", "0"},
      {"UseStemming IgnoreWords yes\n", "stemming", "1"},
      {"UseStemming IgnoreWords yes\n", "stops", ""},
      {"IgnoreTotalWordCountWhenRanking yes\n", "ignoretotal", "1"},
      {"MetaNames author Title\n", "meta", "author:2 title:3"},
      {"PropertyNames date\n", "meta", "date:2p"},
      {"IgnoreWords the And \"two words\"\n", "stops", "And|the"},  // a blank could not be read back
      {"MetaNames \"dc title\" author\n", "meta", "author:2"},      // nor a name with a blank
      {"PropertyNames a\"b price\n", "meta", "price:2p"},           // or a double quote
      {"IgnoreLimit 50\n", "limit", "50/10000"},
      {"IgnoreLimit 50 20 7\n", "limit", "50/20"},
      {"IgnoreLimit\n", "limit", "99/10000"},
      {"IndexReport 2\n", "verbosity", "2"},
      {"IndexVerbose no\n", "verbosity", "0"},
      {"IndexVerbose\n", "verbosity", "0"},
      {"IndexVerbose no yes\n", "verbosity", "0"},  // only the first value counts
      {"IndexOnly html\n", "indexonly", "html"},    // taken by the document source
      {"FileRules filename is ^x$\n", "filenameis", "^x$"},
  };
  for (const Case& c : cases) {
    Config config;
    EXPECT_TRUE(config.apply(c.line)) << c.line;
    EXPECT_EQ(config.field(c.key), c.expected) << c.line;
  }
}

// Returning false is what makes a line a bad directive when a file is read. List directives such
// as IndexDir differ from IndexName here: they accept a line that has no value.
TEST(ConfigLine, LinesNoDirectiveTakes) {
  const std::string lines[] = {
      "   \n",            // blanks only
      "\t# a comment\n",  // indented comment without a directive
      "IndexName\n",      // an empty value does not accept the line
      "IndexName \"\"\n",
      "MaxWordLimit   \n",
      "Unknown x\n",
      "FileRules nothing\n",  // FileRules without one of its kinds
      " IndexName x\n",       // at-the-start directives must start the line
  };
  for (const std::string& line : lines) {
    Config config;
    EXPECT_FALSE(config.apply(line)) << line;
  }
}

TEST(ConfigLine, GivenFlagsAndVerbosityGiven) {
  Config config;
  config.flags.paths_given = true;
  config.flags.index_files_given = true;
  config.settings.verbosity_given = true;
  config.settings.verbosity = 1;
  // Values already given win, but the line still counts as accepted, so a file that repeats them
  // is not reported as having bad directives.
  EXPECT_TRUE(config.apply("IndexDir /a\n"));
  EXPECT_TRUE(config.apply("IndexFile i\n"));
  EXPECT_TRUE(config.apply("IndexReport 3\n"));
  EXPECT_EQ(config.field("dirs"), "");
  EXPECT_EQ(config.field("files"), "");
  EXPECT_EQ(config.field("verbosity"), "1");
  EXPECT_TRUE(config.apply("IndexVerbose no\n"));  // applies even with -v
  EXPECT_EQ(config.field("verbosity"), "0");
  EXPECT_TRUE(config.apply("IndexVerbose YES please\n"));
  EXPECT_EQ(config.field("verbosity"), "3");
  EXPECT_TRUE(config.apply("NoContents gif\n"));  // always added
  EXPECT_EQ(config.field("nocontents"), "gif");
}

TEST(ConfigLine, CharacterSetsAndHeaderTextsAreCut) {
  Config config;
  // A character set that is too long is cut, not refused: 500 bytes go in, kMaxCharacterSet
  // remain, and the line is still accepted.
  EXPECT_TRUE(config.apply("WordCharacters " + std::string(500, 'w') + "\n"));
  EXPECT_EQ(config.settings.word_characters, std::string(kMaxCharacterSet, 'w'));
  EXPECT_TRUE(config.apply("IndexName " + std::string(1980, 'n') + "\n"));
  EXPECT_EQ(config.settings.index_name.size(), 1980u);
}

TEST(ConfigLine, KwestDefaultAddsTheBuiltInStopWords) {
  Config config;
  EXPECT_TRUE(config.apply("IgnoreWords my-kwestdefault-list\n"));
  // The exact count also shows that the value holding "kwestdefault" did not become a stop word
  // itself.
  EXPECT_EQ(config.stops.size(), 336u);  // 337 entries, one word twice
  EXPECT_TRUE(config.stops.contains("the"));
  EXPECT_TRUE(config.stops.contains("yourselves"));
  EXPECT_TRUE(config.apply("IgnoreWords KwestDefault kwest\n"));
  // Adding the built-in list again changes nothing, so the one new word is "kwest": 336 + 1.
  EXPECT_EQ(config.stops.size(), 337u);
}

TEST(ConfigLine, IllegalReplacePatternEndsTheRunWithStatusOne) {
  struct Case {
    std::vector<std::string> lines;
    std::string output;  // empty: every line accepted
  };
  // Only the pattern of a replace operation is checked. In the second case the first line leaves a
  // lone "replace" in the list, and the next line supplies "[" as its pattern, so the error
  // appears only then.
  const Case cases[] = {
      {{"ReplaceRules replace ( x\n"}, "Illegal regular expression (\n"},
      {{"ReplaceRules replace\n", "ReplaceRules [ x\n"}, "Illegal regular expression [\n"},  // rules span lines
      {{"ReplaceRules remove (\n"}, ""},
      {{"ReplaceRules append ( prepend [\n"}, ""},
  };
  for (const Case& c : cases) {
    // The rule list grows from line to line, so a Config shared between cases would let one case's
    // rules complete the next one's.
    Config config;
    try {
      for (const std::string& line : c.lines) EXPECT_TRUE(config.apply(line)) << line;
      // Reached only when nothing was thrown, so a case that expects a message fails here if the
      // run did not end.
      EXPECT_EQ(c.output, "") << c.lines[0];
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.status(), 1) << c.lines[0];
      EXPECT_FALSE(end.fatal());
      EXPECT_EQ(config.out.text(), c.output) << c.lines[0];
    }
  }
}

class ConfigFile : public ::testing::Test {
 protected:
  // True when the file held at least one bad directive, false when every line was accepted or
  // skipped.
  bool read(const std::string& contents) {
    // Each read gets its own file, conf1, conf2 and so on, but shares the Config, so successive
    // reads behave like several configuration files in one run.
    const std::string path = dir.file("conf" + std::to_string(++count));
    test::write_file(path, contents);
    return read_config_file(path, config.target, config.flags);
  }
  test::TempDir dir;
  Config config;
  int count = 0;
};

TEST_F(ConfigFile, CommentsBlankLinesAndBadDirectivesWithLineNumbers) {
  EXPECT_TRUE(read("# comment\n\nbogus line\nIndexName kept\n   \nIndexFile a b tail"));
  EXPECT_EQ(config.out.text(), "Bad directive on line #3: bogus line\nBad directive on line #5:    \n");
  EXPECT_EQ(config.field("name"), "kept");  // reading goes on after a bad line
  EXPECT_EQ(config.field("files"), "a|b");  // the last value of an unterminated line is lost
  EXPECT_TRUE(config.flags.index_files_given);
  EXPECT_FALSE(config.flags.paths_given);
  EXPECT_FALSE(read("IndexDir /x\n"));
  EXPECT_TRUE(config.flags.paths_given);
  EXPECT_TRUE(read("nonsense"));  // no newline: none in the message either
  // Messages from earlier reads are still in the output, so only its tail is compared: 1 byte for
  // the newline before, 26 for "Bad directive on line #1: " and 8 for "nonsense". Numbering starts
  // again with each file.
  EXPECT_EQ(config.out.text().substr(config.out.text().size() - 35), "\nBad directive on line #1: nonsense");
}

TEST_F(ConfigFile, PathsAndIndexFilesComeFromTheFirstFileThatGivesThem) {
  // Both directories are kept because the given mark takes effect only once the file has been
  // read. Set at the first IndexDir line, it would shut out /two; set after the file, it shuts out
  // /three.
  EXPECT_FALSE(read("IndexDir /one\nIndexDir /two\n"));
  EXPECT_FALSE(read("IndexDir /three\nIndexFile f\n"));
  EXPECT_FALSE(read("IndexFile g\n"));
  EXPECT_EQ(config.field("dirs"), "/one|/two");
  EXPECT_EQ(config.field("files"), "f");
}

TEST_F(ConfigFile, LongLinesAreMatchedInPiecesAndCountAsSeveralLines) {
  // 12 + 1987 bytes fill the first piece; the rest is a line of its own.
  const std::string long_line = "IndexDir /a " + std::string(1987, 'x') + "yyy\n";
  EXPECT_TRUE(read(long_line + "IndexName after\nbad\n"));
  EXPECT_EQ(config.field("dirs"), "/a");  // the cut value had no blank after it
  EXPECT_EQ(config.out.text(), "Bad directive on line #2: yyy\nBad directive on line #4: bad\n");
  EXPECT_EQ(config.field("name"), "after");
  // A piece that is exactly a newline is an empty line.
  config.out.clear();
  // The 10 bytes of "IndexName " and 1989 more fill a piece exactly, leaving the newline alone in
  // the next. It is skipped like an empty line, so nothing is reported and the name keeps its full
  // length.
  EXPECT_FALSE(read("IndexName " + std::string(1989, 'n') + "\nIndexAdmin z\n"));
  EXPECT_EQ(config.settings.index_name.size(), 1989u);
  EXPECT_EQ(config.field("admin"), "z");
  // A very long hostile line ends without a crash.
  EXPECT_TRUE(read(std::string(100000, '#') + "\n" + std::string(50000, 'q')));
}

TEST_F(ConfigFile, CarriageReturnBeforeNewlineIsDropped) {
  EXPECT_TRUE(read("IndexName Win\r\n\r\nIndexAdmin a\rb\r\nbad\r\n"));
  EXPECT_EQ(config.field("name"), "Win");
  EXPECT_EQ(config.field("admin"), "a\rb");
  EXPECT_EQ(config.out.text(), "Bad directive on line #4: bad\n");
}

TEST_F(ConfigFile, MissingFileOrDirectoryIsFatal) {
  // A directory is tried as well because on POSIX systems it can be opened for reading and fail
  // only at the first read.
  for (const std::string& path : {dir.file("missing"), dir.path()}) {
    try {
      read_config_file(path, config.target, config.flags);
      // Without this, a call that returned normally would let the test pass with nothing checked.
      ADD_FAILURE() << path;
    } catch (const RunEnd& end) {
      EXPECT_TRUE(end.fatal());
      // Unlike an illegal replace pattern, which ends the run with status 1 and is not fatal, this
      // carries its message in the exception.
      EXPECT_EQ(end.status(), 255);
      EXPECT_EQ(std::string(end.what()), "Couldn't open the configuration file \"" + path + "\".");
    }
  }
}

}  // namespace
}  // namespace kwest
