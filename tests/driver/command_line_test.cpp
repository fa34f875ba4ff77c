/*
 * Checks how argument lists turn into settings and a run mode, or end the run. The table tests
 * feed each row to parse_command_line with an Engine that writes into a StringOutput. The result
 * is split: some values land in engine.settings and some in the returned CommandLine, so
 * describe() joins both into one text to search. Runs that end show up as a RunEnd exception whose
 * status, fatal flag and message are compared. Later tests cover the usage text, length and count
 * limits, the library host and the tag letter mask.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/run_end.h"
#include "driver/engine.h"
#include "search/structure_mask.h"
#include "support.h"

namespace kwest {
namespace {

using Args = std::vector<std::string>;

using test::joined;

// The switch has no default case, so a mode added to RunMode yields "?" here until it gets a name,
// and rows that expect it fail.
const char* mode_name(RunMode mode) {
  switch (mode) {
    case RunMode::kDecode:
      return "decode";
    case RunMode::kIndex:
      return "index";
    case RunMode::kMerge:
      return "merge";
    case RunMode::kSearch:
      return "search";
    case RunMode::kListWalk:
      return "list-walk";
    case RunMode::kJoin:
      return "join";
  }
  return "?";
}

// The parsed command as "key=value" words, so that table rows name only what they check.
std::string describe(const Engine& engine, const CommandLine& c) {
  // Each value is followed by a blank, the last one too, because the rows search for a word
  // together with its closing blank. Values are not quoted, so a query of two words is itself two
  // words in this text.
  const Settings& s = engine.settings;
  std::ostringstream o;
  o << "mode=" << mode_name(choose_mode(c)) << " dirs=" << joined(s.index_dirs) << " files=" << joined(s.index_files)
    << " configs=" << joined(s.config_files) << " query=" << s.query << " max=" << s.max_results
    << " verbosity=" << s.verbosity << " vgiven=" << s.verbosity_given << " delim=" << s.delimiter
    << " dgiven=" << s.delimiter_given << " tags=" << s.tag_letters << " tgiven=" << s.tags_given
    << " props=" << joined(s.properties) << " links=" << s.follow_symlinks << " source=" << engine.source
    << " readindex=" << c.read_config_index << " readsearch=" << c.read_config_search << " pathsgiven=" << c.paths_given
    << " filesgiven=" << c.index_files_given << " ";
  return o.str();
}

// Owns its texts, since the engine and the output they were taken from are gone once parse()
// returns.
struct Parsed {
  std::string description;
  std::string output;
};

// Both output arguments of the engine are the same object, so the output holds everything in the
// order written. A RunEnd is not caught here: callers use this for argument lists that must parse
// to the end.
Parsed parse(const Args& args, Host host = Host::kProgram) {
  StringOutput out;
  Engine engine(out, out, host);
  const CommandLine c = parse_command_line(engine, args);
  return {describe(engine, c), out.text()};
}

// The brackets keep empty arguments and arguments with blanks visible in failure messages: -w and
// "a b" give [-w][a b].
std::string label(const Args& args) {
  std::string s;
  for (const std::string& a : args) s += "[" + a + "]";
  return s;
}

// A row names just the words it is about; the other settings of that argument list go unchecked.
TEST(CommandLine, OptionValuesAndModes) {
  struct Case {
    Args args;
    std::vector<std::string> expected;  // words that the description must hold
  };
  // The -m rows separate three kinds of text: "12x" keeps its leading digits, "abc" leaves -1 as
  // if -m were absent, and "5ALL" gives -1 despite its leading digit, just as "all" does.
  const Case cases[] = {
      {{"-w", "hello"}, {"mode=search", "query=hello", "max=-1", "verbosity=3", "vgiven=0", "source=0"}},
      {{"-i", "a", "b", "-w", "x"}, {"mode=index", "dirs=a,b", "query=x", "pathsgiven=1"}},
      {{"-i5", "a"}, {"mode=index", "dirs=a"}},  // characters after the letter that are no letter are ignored
      {{"-i"}, {"mode=index", "dirs=", "pathsgiven=0"}},
      {{"-w", "one", "-w", "two"}, {"query=one two"}},
      {{"-w", "a", "b", "c"}, {"query=a b c"}},
      {{"-f", "x", "y", "-f", "z"}, {"files=x,y,z", "filesgiven=1", "mode=search"}},
      {{"-c", "conf"}, {"mode=index", "configs=conf", "readindex=1", "readsearch=0", "pathsgiven=0"}},
      {{"-i", "dir", "-C", "conf"}, {"mode=index", "readindex=0", "readsearch=1"}},
      {{"-w", "word", "-C", "conf"}, {"mode=search", "readsearch=1", "configs=conf"}},
      {{"-c", "a", "-C"}, {"configs=a", "readsearch=1"}},  // -C with the list already filled
      {{"-M", "a", "b", "out"}, {"mode=merge", "files=a,b,out"}},
      {{"-M", "a", "out", "-i", "d"}, {"mode=merge"}},  // -M overrides -i
      {{"-M", "a", "-c", "c"}, {"mode=merge", "readindex=1"}},
      {{"-D", "a", "b"}, {"mode=decode", "files=a,b"}},
      {{"-D", "a", "-M", "b", "-i", "c"}, {"mode=decode"}},
      {{"-p", "author", "date"}, {"props=author,date"}},
      {{"-m", "10"}, {"max=10"}},
      {{"-m", "all"}, {"max=-1"}},
      {{"-m", "5ALL"}, {"max=-1"}},
      {{"-m", "abc"}, {"max=-1"}},
      {{"-m", "0"}, {"max=0"}},  // search mode turns 0 into no limit
      {{"-m", "12x"}, {"max=12"}},
      {{"-m"}, {"max=-1"}},
      {{"-v", "1"}, {"verbosity=1", "vgiven=1"}},
      {{"-v", "9", "-i", "d"}, {"verbosity=9", "mode=index"}},  // index mode clamps it
      {{"-v"}, {"verbosity=3", "vgiven=1"}},
      {{"-v", "-w", "x"}, {"verbosity=3", "query=x"}},
      {{"-d", "dq"}, {"delim=\"", "dgiven=1"}},
      {{"-d", ";"}, {"delim=;", "dgiven=1"}},
      {{"-d", "-w", "x"}, {"delim=", "dgiven=0", "query=x"}},
      {{"-d"}, {"dgiven=0"}},
      {{"-t", "Bz"}, {"tags=Bz", "tgiven=1"}},
      {{"-t", "-w"}, {"tags=-w", "query="}},  // -t takes the next argument whatever it is
      {{"-S", "http"}, {"source=1"}},
      {{"-S", "fs"}, {"source=0"}},
      {{"-l"}, {"links=1"}},
  };
  for (const Case& c : cases) {
    const std::string d = parse(c.args).description;
    // The closing blank makes the value match to its end: "max=1" is not found in "max=10 ". The
    // front is not anchored, so "given=1" would match "vgiven=1" and "dgiven=1" alike; a row has
    // to spell out the whole key.
    for (const std::string& word : c.expected)
      EXPECT_NE(d.find(word + " "), std::string::npos) << label(c.args) << " wants " << word << " in " << d;
  }
}

// Argument lists that must not return from parse_command_line. In these rows a fatal end has
// status 255, while usage and version texts end with 1 or 0 and are not fatal.
TEST(CommandLine, Endings) {
  struct Case {
    Args args;
    int status;
    bool fatal;
    std::string message;  // fatal message, or the start of the output
  };
  // Arguments are taken from left to right and the first one that ends the run decides: -V before
  // -h prints the version with status 0, -h before -V prints the usage with status 1. The short -h
  // and the long --help print the same text but differ in status, 1 against 0.
  const Case cases[] = {
      {{}, 1, false, "  usage: kwest"},
      {{"x"}, 1, false, "  usage: kwest"},
      {{"-ix"}, 1, false, "  usage: kwest"},
      {{"-h"}, 1, false, "  usage: kwest"},
      {{"-z"}, 1, false, "  usage: kwest"},
      {{"-?"}, 1, false, "  usage: kwest"},
      {{"-q"}, 1, false, "  usage: kwest"},
      {{"-"}, 1, false, "  usage: kwest"},
      {{"-w", "a", "b", "x", "-Q"}, 1, false, "  usage: kwest"},
      {{"-m", "-w", "x"}, 1, false, "  usage: kwest"},  // x is examined as an option
      {{"-v", "x"}, 1, false, "  usage: kwest"},
      {{"-V"}, 0, false, "KWESTIX 1.3.1a\n"},
      {{"-l", "-V"}, 0, false, "KWESTIX 1.3.1a\n"},
      {{"-V", "-h"}, 0, false, "KWESTIX 1.3.1a\n"},  // nothing after -V is examined
      {{"-h", "-V"}, 1, false, "  usage: kwest"},
      {{"--help"}, 0, false, "  usage: kwest"},
      {{"-i", "--help"}, 0, false, "  usage: kwest"},  // a list option takes no value that begins with -
      {{"--version"}, 0, false, "KWESTIX 1.3.1a\n"},
      {{"--version", "--help"}, 0, false, "KWESTIX 1.3.1a\n"},
      {{"--helpme"}, 1, false, "  usage: kwest"},
      {{"--Version"}, 1, false, "  usage: kwest"},
      {{"-S", "HTTP"}, 255, true, "Unknown -S option \"HTTP\""},
      {{"-S"}, 255, true, "Unknown -S option \"\""},
      {{"-t"}, 255, true, "Specify tag fields (HBtheca)."},
      {{"-C"}, 255, true, "Specifiy the configuration file."},
      {{"-C", "-w", "x"}, 255, true, "Specifiy the configuration file."},
      {{"--files-from"}, 255, true, "Specify the list of files after --files-from."},
      {{"--shard"}, 255, true, "Specify the shard file after --shard."},
      {{"--list-walks"}, 1, false, "  usage: kwest"},
  };
  for (const Case& c : cases) {
    // A new output for each row, so that text left by an earlier row cannot satisfy or spoil this
    // one.
    StringOutput out;
    Engine engine(out, out, Host::kProgram);
    try {
      parse_command_line(engine, c.args);
      // Reached when the call returns normally, which is the failure this test looks for; without
      // it such a row would pass unnoticed.
      ADD_FAILURE() << label(c.args) << " did not end the run";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.status(), c.status) << label(c.args);
      EXPECT_EQ(end.fatal(), c.fatal) << label(c.args);
      if (c.fatal) {
        EXPECT_EQ(std::string(end.what()), c.message) << label(c.args);
        // A fatal message travels in the exception alone. Parsing writes nothing, so whoever
        // catches the RunEnd has to show it.
        EXPECT_EQ(out.text(), "") << label(c.args);
      } else {
        // Compares the start only, as the usage text goes on for many lines. If the output is
        // shorter than the message, substr returns what there is and the comparison fails
        // normally.
        EXPECT_EQ(out.text().substr(0, c.message.size()), c.message) << label(c.args);
      }
    }
  }
}

// These options choose a mode or name the files of a sharded build. The rows also show precedence:
// --list-walk wins over -c and -i, and --join over -c.
TEST(CommandLine, OptionsOfShardedBuilds) {
  struct Case {
    Args args;
    std::string mode, dirs, files_from, shard, shards;
  };
  // --list-walk and -i fill the same list, so "r" and "x" arrive as "r,x". --join stops its list
  // at the next argument with a leading dash, which leaves it empty in the last row, whereas
  // --files-from and --shard take exactly the next argument, even "-l".
  const Case cases[] = {
      {{"-c", "a.conf", "--list-walk", "r1", "r2"}, "list-walk", "r1,r2", "", "", ""},
      {{"--list-walk", "r", "-i", "x"}, "list-walk", "r,x", "", "", ""},
      {{"-c", "a", "--files-from", "l", "--shard", "s"}, "index", "", "l", "s", ""},
      {{"--files-from", "-l", "--shard", "-s"}, "index", "", "-l", "-s", ""},  // one value, whatever it is
      {{"-f", "t", "--join", "s1", "s2"}, "join", "", "", "", "s1,s2"},
      {{"--join", "-c", "a"}, "join", "", "", "", ""},
  };
  for (const Case& c : cases) {
    StringOutput out;
    Engine engine(out, out, Host::kProgram);
    const CommandLine command = parse_command_line(engine, c.args);
    EXPECT_EQ(mode_name(choose_mode(command)), c.mode) << label(c.args);
    EXPECT_EQ(joined(engine.settings.index_dirs), c.dirs) << label(c.args);
    EXPECT_EQ(command.files_from, c.files_from) << label(c.args);
    EXPECT_EQ(command.shard_out, c.shard) << label(c.args);
    EXPECT_EQ(joined(command.shard_files), c.shards) << label(c.args);
  }
  // The library knows none of them: the call is refused, as for any long option.
  for (const Args& args : {Args{"--list-walk", "r"}, Args{"--join", "s"}, Args{"--shard", "s", "-i", "r"}}) {
    StringOutput out;
    Engine engine(out, out, Host::kLibrary);
    // In the third list a valid -i follows the refused option; it does not rescue the call.
    EXPECT_THROW(parse_command_line(engine, args), RunEnd) << label(args);
  }
}

// print_usage is called directly, so it has to return here; ending the run after the text is left
// to the parsing of -h and --help.
TEST(CommandLine, UsageTextLineByLine) {
  StringOutput out;
  Engine engine(out, out, Host::kProgram);
  print_usage(engine);
  const std::vector<std::string> expected = {
      "  usage: kwest [-i dir file ... ] [-S system] [-c file] [-f file] [-l] [-v (num)]",
      "         kwest -w word1 word2 ... [-f file1 file2 ...] [-p prop1 ...] [-m num] [-t str] [-d delim]",
      "         kwest -M index1 index2 ... outputfile",
      "         kwest -D file",
      "         kwest -V",
      "",
      "options: defaults are in brackets",
      "         -S : specify which indexing system to use.",
      "              Valid options are:",
      "              \"fs\" - index local files in your File System",
      "              \"http\" - index web site files using a web crawler",
      "              The default value is: \"fs\"",
      "         -i : create an index from the specified files",
      "         -w : search for words \"word1 word2 ...\"",
      "         -t : tags to search in - specify as a string",
      "              \"HBthec\" - in head, body, title, header,",
      "              emphasized, comments",
      "         -f : index file to create or search from [index.kwestix]",
      "         -c : configuration file to use for indexing",
      "         -v : verbosity level (0 to 3) [3]",
      "         -m : the maximum number of results to return [5000]",
      "         -M : merges index files",
      "         -D : decodes an index file",
      "         -p : include these document properties in the output \"prop1 prop2 ...\"",
      "         -d : next param is delimiter. use \"-d dq\" to use a double quote",
      "         -V : prints the current version",
      "",
      "version: 1.3.1a",
  };
  std::vector<std::string> lines;
  std::istringstream in(out.text());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Must be an assertion that stops the test, because the loop below indexes lines by the length
  // of expected and would read past the end of a shorter list.
  ASSERT_EQ(lines.size(), expected.size() + 1) << out.text();  // and the line naming the documentation
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  EXPECT_NE(lines.back().find("README"), std::string::npos);
  // getline yields the last line with or without its LF, so the final line end needs a check of
  // its own.
  EXPECT_EQ(out.text().back(), '\n');
}

// Values that are too long are shortened without an error, and parsing continues with the next
// option.
TEST(CommandLine, OverlongValuesAreCutAtTheDriverLimits) {
  StringOutput out;
  Engine engine(out, out, Host::kProgram);
  const std::string long_word(1500, 'w');
  parse_command_line(engine, {"-w", long_word, long_word, long_word, "-t", std::string(3000, 't'), "-d",
                              std::string(3000, 'd'), "-M", std::string(2500, 'm'), "b", "c"});
  const Settings& s = engine.settings;
  // Each 1500-byte word is cut to 999 bytes. Two of them and the blank make 999 + 1 + 999 = 1999,
  // and the third word leaves no trace in the query.
  EXPECT_EQ(s.query, std::string(999, 'w') + " " + std::string(999, 'w'));  // 1999 bytes in all
  EXPECT_EQ(s.tag_letters.size(), kMaxOptionValue);
  EXPECT_EQ(s.delimiter.size(), kMaxOptionValue);
  EXPECT_EQ(s.index_files[0].size(), kMaxOptionValue);
  EXPECT_EQ(s.max_results, -1);
  Engine other(out, out, Host::kProgram);
  parse_command_line(other, {"-m", "99999999999999999999"});
  // The number has twenty digits, too many even for 64 bits. It has to stop at the largest 32-bit
  // value: a wrapped result could be negative, and -1 is what "all" gives.
  EXPECT_EQ(other.settings.max_results, INT32_MAX);
}

// Tests both sides of the limit: p0 to p49 are accepted, and one name more is a fatal end instead
// of being dropped.
TEST(CommandLine, FiftyPropertiesAtMost) {
  StringOutput out;
  Engine engine(out, out, Host::kProgram);
  Args args = {"-w", "x", "-p"};
  for (int i = 0; i < 50; ++i) args.push_back("p" + std::to_string(i));
  parse_command_line(engine, args);
  EXPECT_EQ(engine.settings.properties.size(), 50u);
  args.push_back("one-too-many");
  // A new engine, so that the fifty names stored in the first one cannot be what ends this run.
  Engine again(out, out, Host::kProgram);
  try {
    parse_command_line(again, args);
    ADD_FAILURE();
  } catch (const RunEnd& end) {
    EXPECT_TRUE(end.fatal());
    EXPECT_STREQ(end.what(), "Too many properties to display.");
  }
}

// For the library host, version and usage requests print their text and parsing goes on; arguments
// that make no sense still end the call.
TEST(CommandLine, LibraryHostGoesOnAfterUsageAndVersion) {
  for (const Args& args : {Args{"-V", "-h", "-w", "x"}, Args{"--version", "--help", "-w", "x"}}) {
    Parsed p = parse(args, Host::kLibrary);
    // The 13 characters are the version line of 12, LF included, and the first blank of the usage
    // text, which shows that the usage follows directly.
    EXPECT_EQ(p.output.substr(0, 13), "KWESTIX 1.3\n ") << label(args);
    EXPECT_NE(p.output.find("version: 1.3\n"), std::string::npos) << label(args);
    EXPECT_NE(p.description.find("query=x "), std::string::npos) << label(args);
  }
  for (const Args& args : {Args{"x"}, Args{"-wx"}, Args{"--helpme"}}) {
    StringOutput out;
    Engine engine(out, out, Host::kLibrary);
    try {
      parse_command_line(engine, args);
      ADD_FAILURE() << label(args);
    } catch (const RunEnd& end) {
      // The library host is checked by its end code, where the program host tests look at the exit
      // status.
      EXPECT_EQ(end.code(), EndCode::kInvalidCall) << label(args);
    }
  }
}

TEST(StructureMask, TagLetters) {
  struct Case {
    std::string letters;
    bool given;
    int expected;
  };
  // An empty string means two things: with no -t given the mask is IN_FILE, with an empty -t it is
  // 0. An unknown letter adds IN_FILE, so "Bz" gives IN_BODY | IN_FILE, and a repeated letter
  // changes nothing.
  const Case cases[] = {
      {"", false, IN_FILE},
      {"", true, 0},
      {"Bz", true, IN_BODY | IN_FILE},
      {"B", true, IN_BODY},
      {"HBthec", true, IN_HEAD | IN_BODY | IN_TITLE | IN_HEADER | IN_EMPHASIZED | IN_COMMENTS},
      {"b", true, IN_FILE},  // letters are case-sensitive
      {"tt", true, IN_TITLE},
  };
  for (const Case& c : cases) EXPECT_EQ(structure_mask(c.letters, c.given), c.expected) << c.letters;
}

}  // namespace
}  // namespace kwest
