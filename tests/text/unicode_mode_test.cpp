// End to end: the real kwestix indexes small pages in several languages and
// charsets in the unicode text mode, then finds their words however a reader
// writes them: in either case, with or without accents, around curly quotes,
// no-break spaces and character references; by folded wildcard prefixes; with
// accents kept; with a Snowball stemmer. Titles are stored as UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support.h"

namespace kwest {
namespace {

using test::run_kwestix;

// The pages, each named for its language; cp1252.html is in the Windows
// code page, without a declaration, and latin1.html declares ISO 8859-1.
void write_pages(const test::TempDir& dir) {
  test::write_file(dir.file("pages/fr.html"),
                   "<html><head><title>L&rsquo;\xC3\xA9l\xC3\xA8ve &amp; la cr\xC3\xA8me</title></head><body>\n"
                   "<p>L\xE2\x80\x99\xC3\xA9l\xC3\xA8ve mange la cr&egrave;me br\xC3\xBBl\xC3\xA9"
                   "e.\n"
                   "Chapter&nbsp;20. \xC2\xAB"
                   "poisson\xC2\xBB \xE2\x80\x9cguillemets\xE2\x80\x9d aujourd'hui\n"
                   "pg_dump 3.11 \xEF\xAC\x81n (a ligature) SUPER&shy;MARCH&Eacute;</p></body></html>\n");
  test::write_file(dir.file("pages/de.html"),
                   "<html><head><meta charset=\"utf-8\"><title>Gr\xC3\xB6\xC3\x9F"
                   "e</title></head><body>\n"
                   "Die Stra\xC3\x9F"
                   "e, die \xC3\x9C"
                   "bung und \xE2\x80\x9E"
                   "Anf\xC3\xBChrungszeichen\xE2\x80\x9C.\n"
                   "Die H\xC3\xA4user sind GROSS.</body></html>\n");
  test::write_file(dir.file("pages/ru.html"),
                   "<html><head><title>\xD0\x9F\xD0\xBE\xD0\xB8\xD1\x81\xD0\xBA</title></head><body>"
                   "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xC2\xAB\xD0\xBF\xD0\xBE\xD0\xB8\xD1\x81\xD0\xBA"
                   "\xC2\xBB \xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0</body></html>\n");
  test::write_file(dir.file("pages/el.html"),
                   "<html><body>\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 \xE2\x80\x94 "
                   "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91\xCE\xA3 "
                   "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D</body></html>\n");
  test::write_file(
      dir.file("pages/zh.html"),
      "<html><head><title>\xE6\x90\x9C\xE7\xB4\xA2</title></head><body>"
      "\xE6\x90\x9C\xE7\xB4\xA2\xE5\xBC\x95\xE6\x93\x8E\xE5\xBE\x88\xE5\xA5\xBD\xE3\x80\x82</body></html>\n");
  test::write_file(dir.file("pages/cp1252.html"),
                   "<html><head><title>Caf\xE9 cr\xE8me</title></head><body>"
                   "Un caf\xE9 \x93"
                   "na\xEFve\x94 \x96 d\xE9j\xE0 vu</body></html>\n");
  test::write_file(dir.file("pages/latin1.html"),
                   "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">"
                   "</head><body>Se\xF1or \x80uro</body></html>\n");
}

class UnicodeIndex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    write_pages(*dir_);
    index("unicode", "TextMode unicode\n");
    index("accents",
          "TextMode unicode\nIgnoreAccents no\nIgnoreWords \xC3\x9C"
          "BUNG\n");
    index("french", "TextMode unicode\nUseStemming french\n");
    index("german", "TextMode unicode\nUseStemming german\n");
  }
  static void TearDownTestSuite() { delete dir_; }

  static void index(const std::string& name, const std::string& config) {
    test::write_file(dir_->file(name + ".conf"), config);
    test::ProcessResult r =
        run_kwestix({"-c", dir_->file(name + ".conf"), "-i", "pages", "-f", dir_->file(name + ".kwestix"), "-v", "0"},
                    dir_->path());
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // The page names that a query finds, sorted and joined by blanks.
  static std::string found(const std::string& name, const std::string& query) {
    test::ProcessResult r = run_kwestix({"-w", query, "-f", dir_->file(name + ".kwestix")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> pages;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find(" pages/");
      if (line.empty() || line[0] == '#' || at == std::string::npos) continue;
      pages.push_back(line.substr(at + 7, line.find(".html", at) - at - 7));
    }
    std::sort(pages.begin(), pages.end());
    return test::joined(pages, " ");
  }

  static test::TempDir* dir_;
};

test::TempDir* UnicodeIndex::dir_ = nullptr;

TEST_F(UnicodeIndex, FindsWordsHoweverTheyAreWritten) {
  struct Case {
    const char* query;
    const char* pages;
  };
  const Case cases[] = {
      // French: curly apostrophe, references, NBSP, guillemets, curly quotes.
      {"\xC3\xA9l\xC3\xA8ve", "fr"},
      {"ELEVE", "fr"},
      {"L'\xC3\xA9l\xC3\xA8ve", "fr"},
      {"L\xE2\x80\x99\xC3\x89L\xC3\x88VE", "fr"},
      {"cr\xC3\xA8me", "cp1252 fr"},
      {"CR\xC3\x88ME", "cp1252 fr"},
      {"cr&egrave;me", "cp1252 fr"},
      {"chapter", "fr"},
      {"20", "fr"},
      {"poisson", "fr"},
      {"guillemets", "fr"},
      {"aujourd", "fr"},
      {"hui", "fr"},
      {"pg_dump", "fr"},
      {"3.11", "fr"},
      {"fin", "fr"},
      {"supermarche", "fr"},
      // German: sharp s folds to ss, umlauts lose their dots.
      {"strasse", "de"},
      {"STRA\xC3\x9F"
       "E",
       "de"},
      {"gr\xC3\xB6\xC3\x9F"
       "e",
       "de"},
      {"uebung", ""},
      {"\xC3\xBC"
       "bung",
       "de"},
      {"ubung", "de"},
      {"anfuhrungszeichen", "de"},
      {"gross", "de"},
      // Russian: both cases, guillemets, yo without its diaeresis.
      {"\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "ru"},
      {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", "ru"},
      {"\xD0\xBF\xD0\xBE\xD0\xB8\xD1\x81\xD0\xBA", "ru"},
      {"\xD0\xB5\xD0\xBB\xD0\xBA\xD0\xB0", "ru"},
      // Greek: tonos and final sigma.
      {"\xCE\x91\xCE\x98\xCE\x97\xCE\x9D\xCE\x91", "el"},
      {"\xCE\xB1\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1", "el"},
      {"\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1\xCF\x82", "el"},
      // Hebrew, whose first byte has no slot of its own.
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "el"},
      {"\xD7\xA9\xD7\x9C*", "el"},
      // Chinese: the query is segmented as the page was.
      {"\xE6\x90\x9C\xE7\xB4\xA2", "zh"},
      {"\xE5\xBC\x95\xE6\x93\x8E", "zh"},
      {"\xE6\x90\x9C\xE7\xB4\xA2\xE5\xBC\x95\xE6\x93\x8E", "zh"},
      // Windows-1252 and a Latin-1 declaration.
      {"caf\xC3\xA9", "cp1252"},
      {"cafe", "cp1252"},
      {"naive", "cp1252"},
      {"deja", "cp1252"},
      {"se\xC3\xB1or", "latin1"},
      {"\xE2\x82\xAC"
       "uro",
       "latin1"},  // the euro sign separates
      // Wildcards on folded prefixes.
      {"\xC3\x89L\xC3\x88*", "fr"},
      {"stra*", "de"},
      {"\xD0\x9C\xD0\x9E\xD0\xA1*", "ru"},
      {"\xCE\x91\xCE\x98\xCE\x97*", "el"},
      {"\xE6\x90\x9C*", "zh"},
      // Operators and meta names stay operators.
      {"cafe OR strasse", "cp1252 de"},
      {"creme AND NOT cafe", "fr"},
  };
  for (const Case& c : cases) EXPECT_EQ(found("unicode", c.query), c.pages) << c.query;
}

TEST_F(UnicodeIndex, KeepsAccentsWhenAsked) {
  EXPECT_EQ(found("accents", "\xC3\xA9l\xC3\xA8ve"), "fr");
  EXPECT_EQ(found("accents", "\xC3\x89L\xC3\x88VE"), "fr");
  EXPECT_EQ(found("accents", "eleve"), "");
  EXPECT_EQ(found("accents", "\xCE\xB1\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1"), "el");
  EXPECT_EQ(found("accents", "strasse"), "de");
  // A configured stop word is folded as the words are.
  EXPECT_EQ(found("accents",
                  "\xC3\xBC"
                  "bung"),
            "");
  EXPECT_EQ(found("unicode",
                  "\xC3\xBC"
                  "bung"),
            "de");
}

TEST_F(UnicodeIndex, StemsWithSnowball) {
  EXPECT_EQ(found("french", "\xC3\xA9l\xC3\xA8ves"), "fr");
  EXPECT_EQ(found("french", "CR\xC3\x88MES"), "cp1252 fr");
  EXPECT_EQ(found("german", "haus"), "de");
  EXPECT_EQ(found("german", "H\xC3\x84USERN"), "de");
  // A prefix is stemmed as a word is.
  EXPECT_EQ(found("german", "h\xC3\xA4us*"), "de");
}

TEST_F(UnicodeIndex, StoresTitlesAsUtf8) {
  test::ProcessResult r = run_kwestix({"-w", "cafe or eleve or gross", "-f", dir_->file("unicode.kwestix")});
  EXPECT_NE(r.out.find(" pages/fr.html \"L\xE2\x80\x99\xC3\xA9l\xC3\xA8ve & la cr\xC3\xA8me\" "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" pages/cp1252.html \"Caf\xC3\xA9 cr\xC3\xA8me\" "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" pages/de.html \"Gr\xC3\xB6\xC3\x9F"
                       "e\" "),
            std::string::npos)
      << r.out;
}

TEST_F(UnicodeIndex, MergesOnlyIndexesOfOneMode) {
  test::ProcessResult bytes = run_kwestix({"-i", "pages", "-f", dir_->file("bytes.kwestix"), "-v", "0"}, dir_->path());
  ASSERT_EQ(bytes.status, 0) << bytes.err;
  test::ProcessResult refused = run_kwestix(
      {"-M", dir_->file("unicode.kwestix"), dir_->file("bytes.kwestix"), dir_->file("mixed.kwestix"), "-v", "0"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("different text modes"), std::string::npos) << refused.err;
  EXPECT_FALSE(test::file_exists(dir_->file("mixed.kwestix")));
  refused = run_kwestix(
      {"-M", dir_->file("unicode.kwestix"), dir_->file("accents.kwestix"), dir_->file("mixed.kwestix"), "-v", "0"});
  EXPECT_NE(refused.status, 0);

  test::ProcessResult merged = run_kwestix(
      {"-M", dir_->file("unicode.kwestix"), dir_->file("unicode.kwestix"), dir_->file("merged.kwestix"), "-v", "0"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(found("merged", "ELEVE"), "fr");
  EXPECT_EQ(found("merged", "\xD0\x9C\xD0\x9E\xD0\xA1*"), "ru");
}

}  // namespace
}  // namespace kwest
