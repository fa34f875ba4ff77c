// The pieces of the unicode text mode: charsets, character references, the
// word cutter and folding, the directives, and documents of any bytes.
#include <gtest/gtest.h>

#include <random>

#include "config/config_file.h"
#include "core/run_end.h"
#include "support.h"
#include "text/charset.h"
#include "text/references.h"
#include "text/unicode_parser.h"
#include "text/unicode_words.h"
#include "text/word_recorder.h"

namespace kwest {
namespace {

// The cases fix the order in which evidence counts. A byte order mark beats the content type, a
// usable declaration or content type beats the look of the bytes, and only then does valid UTF-8
// decide; the default comes last.
TEST(Charset, FromMarkDeclarationContentTypeValidityOrDefault) {
  struct Case {
    std::string bytes;
    std::string content_type;
    std::string charset;
  };
  // Names come back in lower case, and a declared iso-8859-1 is reported as windows-1252. A name
  // that is not known counts as no declaration, so the bytes themselves decide.
  const Case cases[] = {
      {"\xEF\xBB\xBFplain", "", "utf-8"},
      {"\xFF\xFEp\0", "", "utf-16le"},
      {"\xFE\xFF\0p", "text/html; charset=iso-8859-5", "utf-16be"},
      {"<meta charset=\"KOI8-R\">\xC1", "", "koi8-r"},
      {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">", "", "windows-1252"},
      {"<p>caf\xC3\xA9</p>", "text/html; charset=ISO-8859-5", "iso-8859-5"},
      {"<meta charset=\"no-such-charset\">caf\xC3\xA9", "", "utf-8"},
      {"<meta charset=\"utf-16\">caf\xC3\xA9", "", "utf-8"},  // a UTF-16 declaration without a mark is wrong
      {"caf\xC3\xA9", "", "utf-8"},
      {"caf\xE9", "", "windows-1252"},
      {"caf\xC3", "", "windows-1252"},           // cut in the middle of a character
      {"\xED\xA0\x80", "", "windows-1252"},      // a surrogate
      {"\xC0\xAF", "", "windows-1252"},          // an overlong form
      {"\xF4\x90\x80\x80", "", "windows-1252"},  // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(detect_charset(c.bytes, c.content_type, "windows-1252"), c.charset) << c.bytes;
  // The default is folded to lower case like a declared name. The lone E9 is needed here, since
  // plain ASCII or complete UTF-8 would be reported as utf-8 before the default is reached.
  EXPECT_EQ(detect_charset("caf\xE9", "", "ISO-8859-15"), "iso-8859-15");
}

TEST(Charset, ConvertsToUtf8) {
  // Byte 80 is the euro sign in this code page, which takes three bytes in UTF-8, so the output
  // may be longer than the input.
  EXPECT_EQ(to_utf8("caf\xE9 \x80", "windows-1252"), "caf\xC3\xA9 \xE2\x82\xAC");
  // The length is given because the text holds zero bytes, at which a plain literal would end. The
  // mark FF FE picks the byte order and does not appear in the result.
  EXPECT_EQ(to_utf8(std::string("\xFF\xFE"
                                "c\0\xE9\0",
                                6),
                    "utf-16le"),
            "c\xC3\xA9");
  EXPECT_EQ(to_utf8("\xEF\xBB\xBF"
                    "ok",
                    "utf-8"),
            "ok");
  EXPECT_EQ(to_utf8("a\xFF"
                    "b",
                    "utf-8"),
            "a\xEF\xBF\xBD"
            "b");  // what UTF-8 cannot be is U+FFFD
  EXPECT_EQ(to_utf8("\xC1", "koi8-r"), "\xD0\xB0");
  // An unknown charset name does not fail: the bytes are read as the Windows code page, where E9
  // is an e with an acute accent.
  EXPECT_EQ(to_utf8("caf\xE9", "no-such-charset"), "caf\xC3\xA9");
  // Only the validity of the output is checked here, not its text.
  EXPECT_TRUE(is_valid_utf8(to_utf8(std::string(1000, '\x81'), "shift_jis")));
  // Long texts go in pieces; a character may straddle two of them.
  std::string sjis = "a", expected = "a";
  // The single "a" in front puts each two-byte character at an odd offset, so a piece with an even
  // number of bytes ends in the middle of one. The input is 1 + 2 * 600000 = 1200001 bytes long,
  // and the output has three bytes for each character.
  for (int i = 0; i < 600000; ++i) sjis += "\x82\xA0", expected += "\xE3\x81\x82";
  // Compared inside EXPECT_TRUE so that a failure does not print both strings, each over a
  // megabyte.
  EXPECT_TRUE(to_utf8(sjis, "shift_jis") == expected);
}

TEST(References, DecodedToUtf8) {
  struct Case {
    const char* text;
    const char* decoded;
  };
  // Numbers may be decimal or hexadecimal, with a small or capital x, and the final semicolon may
  // be absent at the end of the text. Zero, a surrogate and a number too large for any character
  // each give U+FFFD, whereas text that forms no reference is left as it stands.
  const Case cases[] = {
      {"cr&egrave;me", "cr\xC3\xA8me"},
      {"cr&egravee",
       "cr\xC3\xA8"
       "e"},  // an older name needs no ';'
      {"&eacute;t&#233;&#xE9;&#XE9", "\xC3\xA9t\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"Chapter&nbsp;20",
       "Chapter\xC2\xA0"
       "20"},
      {"&rsquo;&hellip;&alpha;", "\xE2\x80\x99\xE2\x80\xA6\xCE\xB1"},
      {"&notit;", "\xC2\xACit;"},  // the longest older name that the letters begin with
      {"&#150;", "\xE2\x80\x93"},  // 128 to 159 as the Windows code page
      {"&#0;&#xD800;&#99999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&nosuchname; & &# &#x; AT&T", "&nosuchname; & &# &#x; AT&T"},
      {"&amp;lt;", "&lt;"},  // decoded once
  };
  for (const Case& c : cases) EXPECT_EQ(decode_references(c.text), c.decoded) << c.text;
}

// Holds settings that a test may change before it cuts any text, and a helper that shows the
// resulting words as one string, so that a wrong cut and a wrong fold both appear in the same
// comparison.
class UnicodeWordsTest : public ::testing::Test {
 protected:
  // Runs the two steps in the order they depend on: for_each_word cuts a raw word out of the text,
  // then make_word folds it in place. The copy is taken after make_word, so the list holds
  // finished words. Joined by blanks, "l eleve" shows two words where "leleve" would show one.
  std::string words_of(std::string_view text, const TextProfile& profile = unicode()) {
    UnicodeWords words(settings, profile);
    std::vector<std::string> made;
    words.for_each_word(text, [&](std::string& word) {
      words.make_word(word);
      made.push_back(word);
    });
    return test::joined(made, " ");
  }
  // Switches on the unicode mode alone. Accent folding is on by default, as the folded results in
  // the tests show, so a test that wants accents kept must clear it.
  static TextProfile unicode() {
    TextProfile p;
    p.unicode = true;
    return p;
  }
  Settings settings;
};

TEST_F(UnicodeWordsTest, CutsAndFolds) {
  struct Case {
    const char* text;
    const char* words;
  };
  // A full stop stays inside a word but not at its end: "3.11" is whole, while "e.g." becomes
  // "e.g". The capital sigma at the end of the Greek word folds to the ordinary small sigma, not
  // the final form. The Chinese run has no blanks, yet it is cut into two words and its closing
  // full stop is dropped.
  const Case cases[] = {
      {"L\xE2\x80\x99\xC3\xA9l\xC3\xA8ve l'ami", "l eleve l ami"},
      {"Chapter\xC2\xA0"
       "20.",
       "chapter 20"},
      {"\xC2\xABpoisson\xC2\xBB \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x94 dash", "poisson quoted dash"},
      {"pg_dump 3.11 AT&T e.g.", "pg_dump 3.11 at&t e.g"},
      {"STRA\xC3\x9F"
       "E \xEF\xAC\x81n \xE2\x84\xAB",
       "strasse fin a"},
      {"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 \xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91\xCE\xA3",
       "\xCE\xB1\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1 \xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1\xCF\x83"},
      {"\xE6\x90\x9C\xE7\xB4\xA2\xE5\xBC\x95\xE6\x93\x8E\xE3\x80\x82",
       "\xE6\x90\x9C\xE7\xB4\xA2 \xE5\xBC\x95\xE6\x93\x8E"},
      {"super\xC2\xAD"
       "march\xC3\xA9",
       "supermarche"},  // a soft hyphen keeps the word whole
      {"a\xFF"
       "b\xC3"
       "c",
       "a b c"},  // bytes that are no UTF-8 separate
      {"key:value", "key value"},
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xCD\x8F\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},  // Hebrew gets a slot
  };
  for (const Case& c : cases) EXPECT_EQ(words_of(c.text), c.words) << c.text;
  TextProfile kept = unicode();
  // Case is still folded when accents are kept: the capital E with an acute accent becomes the
  // small one and does not lose its accent.
  kept.fold_accents = false;
  EXPECT_EQ(words_of("\xC3\x89L\xC3\x88VE", kept), "\xC3\xA9l\xC3\xA8ve");
}

TEST_F(UnicodeWordsTest, LimitsCountCharactersAndWordsStayWithinTheFormat) {
  settings.max_word_limit = 5;
  UnicodeWords words(settings, unicode());
  StopWordTable stop_words;
  stop_words.add("les");
  EXPECT_TRUE(words.is_acceptable("\xC3\xA9l\xC3\xA8ve", stop_words));  // 5 characters, 7 bytes
  // One more letter makes six characters against the limit of five.
  EXPECT_FALSE(words.is_acceptable("\xC3\xA9l\xC3\xA8ves", stop_words));
  // Three characters are within the limit, so only the stop word table can refuse this one.
  EXPECT_FALSE(words.is_acceptable("les", stop_words));
  EXPECT_FALSE(words.is_acceptable("", stop_words));
  // A run longer than a word may be is cut at a character boundary.
  std::string run;
  // Each character has two bytes, so the run is 4000 bytes long and a cut at an odd offset would
  // split a character.
  for (int i = 0; i < 2000; ++i) run += "\xC3\xA9";
  size_t longest = 0;
  words.for_each_word(run, [&](std::string& word) {
    // This keeps the size of the last word delivered, not the largest. Were the run delivered in
    // successive pieces of 998 bytes, the last would have 4000 - 4 * 998 = 8, so the check below
    // also shows that no short remainder follows.
    longest = word.size();
    EXPECT_TRUE(is_valid_utf8(word));
  });
  // 998 bytes are 499 whole characters. The limit of five set above plays no part in cutting;
  // is_acceptable applies it.
  EXPECT_EQ(longest, 998u);
}

TEST_F(UnicodeWordsTest, QueryTokens) {
  UnicodeWords words(settings, unicode());
  // A query word that is cut in two becomes a group in parentheses, so that an operator beside it
  // applies to both parts. Operators come out in small letters, and the equals sign becomes a
  // token of its own.
  EXPECT_EQ(
      test::joined(words.query_tokens("L\xE2\x80\x99\xC3\x89L\xC3\x88VE AND (Cr\xC3\xA8me OR title=Caf\xC3\xA9)"), " "),
      "( l eleve ) and ( creme or title = cafe )");
  // A star ends the word, so "ves" after it is dropped, while a star in front is kept as written.
  // Empty guillemets leave no token. The escaped equals sign only separates x from y and does not
  // act as the meta name operator.
  EXPECT_EQ(test::joined(words.query_tokens("\xC3\x89L\xC3\x88*ves *x NOT \xC2\xAB\xC2\xBB x\\=y"), " "),
            "ele* *x not ( x y )");
  EXPECT_EQ(test::joined(words.query_tokens("caf\xE9"), " "), "cafe");  // a query in the Windows code page
}

TEST(TextProfile, RecordedAsAMetaNameEntry) {
  TextProfile profile;
  // The default profile writes no entry, so a list of meta names without one must read back as the
  // default, which the check with only "author" confirms.
  EXPECT_EQ(profile_entry(profile), "");
  profile.unicode = true;
  profile.fold_accents = false;
  profile.stemmer = "french";
  const std::string entry = profile_entry(profile);
  EXPECT_EQ(entry, "(text-mode:unicode,accents:kept,stemmer:french)");
  MetaNames names;
  names.add("author", false);
  EXPECT_EQ(profile_of(names), TextProfile{});
  names.add(entry, false);
  EXPECT_EQ(profile_of(names), profile);
  // An entry whose mode is not recognized reads as the default profile and raises no error.
  EXPECT_EQ(profile_from_entry("(text-mode:something-else)"), TextProfile{});
}

TEST(TextDirectives, ReadFromTheConfiguration) {
  test::TestTables t;
  // Each line gets fresh flags and a fresh target, but the target refers to the tables in t, so
  // the effects of earlier lines remain for the later checks.
  auto apply = [&](const std::string& line) {
    ConfigTarget target{t.settings, t.meta_names, t.stop_words, t.regex, t.out, nullptr};
    ConfigFlags flags;
    bool dir = false, file = false;
    return apply_config_line(line, target, flags, dir, file);
  };
  EXPECT_TRUE(apply("TextMode Unicode\n"));
  EXPECT_TRUE(t.settings.unicode_text);
  // The two kinds of stemming exclude each other: a language leaves use_stemming off, and "yes"
  // below turns it on and clears the language.
  EXPECT_TRUE(apply("UseStemming French\n"));
  EXPECT_FALSE(t.settings.use_stemming);
  EXPECT_EQ(t.settings.stemming_language, "french");
  EXPECT_TRUE(apply("UseStemming yes\n"));
  EXPECT_TRUE(t.settings.use_stemming);
  EXPECT_EQ(t.settings.stemming_language, "");
  EXPECT_TRUE(apply("IgnoreAccents no\n"));
  EXPECT_FALSE(t.settings.ignore_accents);
  EXPECT_TRUE(apply("DefaultCharset iso-8859-15\n"));
  EXPECT_EQ(t.settings.default_charset, "iso-8859-15");
  // A bad value ends the run by an exception; it is not reported through the return value.
  EXPECT_THROW(apply("TextMode utf8\n"), RunEnd);
  // No configured meta name can pass for the entry that records a text mode.
  EXPECT_TRUE(apply("MetaNames author (text-mode:unicode,accents:kept,stemmer:none)\n"));
  // The line as a whole is accepted, but just "author" is stored. Otherwise profile_of would take
  // the configured name for a recorded mode.
  EXPECT_EQ(t.meta_names.entries().size(), 1u);
  EXPECT_EQ(profile_of(t.meta_names), TextProfile{});

  // From here one setting at a time is wrong: first the language, then, with a valid language in
  // place, the charset. Each exception thus has a single cause, and the last check shows that the
  // same settings pass once both are valid.
  t.settings.use_stemming = false;
  t.settings.stemming_language = "klingon";
  EXPECT_THROW(check_text_settings(t.settings), RunEnd);
  t.settings.stemming_language = "russian";
  t.settings.default_charset = "no-such-charset";
  EXPECT_THROW(check_text_settings(t.settings), RunEnd);
  t.settings.default_charset = "windows-1252";
  EXPECT_NO_THROW(check_text_settings(t.settings));
}

// Documents of random bytes, and of random pieces of markup, references and
// text in several scripts: every word filed is valid UTF-8 within the
// format's limits, and every title and property too.
TEST(UnicodeDocuments, AnyBytesGiveWordsWithinTheFormat) {
  test::TempDir dir;
  test::TestTables t;
  t.settings.unicode_text = true;
  // Well above the 998 bytes at which the cutter stops a long run, so it is the limit of the
  // format, not this setting, that the length check below puts to the test.
  t.settings.max_word_limit = 2000;
  t.meta_names.add("description", true);
  test::WordRecorder words;
  DocumentParser parser(t.parse_context(), words);
  // Several pieces open a comment, a title or a quoted attribute without closing it, and others
  // are broken UTF-8 or a false charset declaration. Joined at random, they reach states of the
  // parser that well-formed pages do not.
  const std::vector<std::string> pieces = {"<",
                                           ">",
                                           "&",
                                           ";",
                                           "&#",
                                           "&eacute",
                                           "<meta name=\"description\" content=\"",
                                           "\"",
                                           "<!--",
                                           "-->",
                                           "<title>",
                                           "</title>",
                                           "\xC3\xA9",
                                           "\xE6\x90\x9C\xE7\xB4\xA2",
                                           "\xD7\xA9",
                                           "\xFF",
                                           "\xC3",
                                           "word",
                                           " ",
                                           "\n",
                                           "\\",
                                           ":",
                                           "\0",
                                           "\xEF\xBB\xBF",
                                           "<meta charset=utf-16>",
                                           "\xE0\xB8\x81\xE0\xB8\xB2\xE0\xB8\xA3"};
  // The fixed seed gives the same documents on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string document;
    // Between 0 and 3999 steps; zero would give an empty document, which must meet the same rules.
    const int n = static_cast<int>(random() % 4000);
    for (int k = 0; k < n; ++k) {
      // Odd rounds append single random bytes, which mostly try the charset handling; even rounds
      // append whole pieces, which get further into the markup.
      if (round % 2)
        document.push_back(static_cast<char>(random() % 256));
      else
        document += pieces[random() % pieces.size()];
    }
    const std::string path = dir.file("doc" + std::to_string(round));
    test::write_file(path, document);
    ByteReader reader;
    ASSERT_TRUE(reader.open(path));
    ParsedDocument parsed;
    // One recorder serves all the rounds, so without this the words of earlier documents would be
    // checked again.
    words.lines.clear();
    parser.read_document(reader, extract_title(path, path), false, parsed);
    for (const std::string& line : words.lines) {
      // The recorder writes the word first and a blank after it. An empty word would leave a line
      // that starts with the blank, and the check for emptiness would catch it.
      const std::string word = line.substr(0, line.find(' '));
      EXPECT_TRUE(is_valid_utf8(word));
      EXPECT_FALSE(word.empty());
      EXPECT_LE(word.size(), kMaxUnicodeWordBytes);
      EXPECT_EQ(word.find(':'), std::string::npos);
      EXPECT_EQ(word.find('\0'), std::string::npos);
    }
    // An assertion that stops the test, because the next lines read the title through the
    // optional.
    ASSERT_TRUE(parsed.title.has_value());
    EXPECT_TRUE(is_valid_utf8(*parsed.title));
    // Search results print the title between double quotes, so a quote inside it would end the
    // field early.
    EXPECT_EQ(parsed.title->find('"'), std::string::npos);
    for (const DocProperty& p : parsed.properties) {
      EXPECT_TRUE(is_valid_utf8(p.value));
      EXPECT_LT(p.value.size(), 32768u);
    }
  }
}

}  // namespace
}  // namespace kwest
