// The answer of a search, line by line, on small index files built byte by
// byte so that every rank is known.
#include "search/search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <limits>

#include "core/output.h"
#include "core/run_end.h"
#include "core/structure_flags.h"
#include "counting_clock.h"
#include "driver/driver.h"
#include "driver/engine.h"
#include "index/reader.h"
#include "index_builder.h"
#include "search/result_output.h"
#include "support.h"

namespace kwest {
namespace {

using test::IndexBuilder;

// Each word entry gives a file number, a rank, structure bits and a meta-name id. Id 1 stands for
// text outside meta names, and the listed meta names take ids from 2 in order, so author is 2 and
// price is 3, in word entries and file properties alike. The expected answers below are worked out
// by hand from these numbers, so changing one rank or bit changes several tests.
IndexBuilder fruit_index() {
  IndexBuilder b;
  // "ann" is entered only under author, so a plain search for it must miss. The structure bits of
  // "apple" differ, 9 in file 1 and 3 in file 2, which lets one -t letter pick either file.
  b.word("ann", {{1, 20, 1, 2}})
      .word("apple", {{1, 40, 9, 1}, {2, 10, 3, 1}})
      .word("common",
            {{1, 5, 1, 1}, {2, 7, 1, 1}, {3, 7, 1, 1}, {4, 3, 1, 1}, {5, 9, 1, 1}, {6, 2, 1, 1}, {7, 1, 1, 1}})
      .word("pie", {{5, 30, 1, 1}})
      .word("pink", {{5, 11, 1, 1}});
  b.stop_words = {"the"};
  // Files are numbered in the order they are added. File 1 lists price before author, and the
  // author of file 2 holds quotes and a line feed, so that printing has to reorder and escape.
  // Files 3 to 7 have no properties.
  b.file("d/1.html", "One", 101, {{3, "10"}, {2, "Ann"}}).file("d/2.html", "Two", 102, {{2, "A \"big\"\nday"}});
  for (int i = 3; i <= 7; ++i) b.file("d/" + std::to_string(i) + ".html", "N" + std::to_string(i), 100 + i);
  b.meta_entries = {"author\"2", "price\"1"};
  return b;
}

// The header lines that a search echoes: all but the format line.
std::string echoed(const std::string& bytes) {
  // The format line is skipped because an answer prints it once, however many index files follow.
  // The cut comes at the first "0000", so no header line of a test index may hold four zeros in a
  // row, or the expected text would end too early.
  size_t first = bytes.find('\n') + 1;
  return bytes.substr(first, bytes.find("0000") - first);
}

struct Answer {
  // Stays empty when the command ended by throwing RunEnd, and fatal then holds the message. A
  // test that compares end with a SearchEnd value therefore also fails on a run that threw.
  std::optional<SearchEnd> end;
  std::string out, console, fatal;
};

// GoogleTest makes a new fixture object for each test, so index files written through put are
// shared only by the runs within one test.
class SearchTest : public ::testing::Test {
 protected:
  std::string put(const std::string& name, const std::string& bytes) {
    test::write_file(dir_.file(name), bytes);
    return dir_.file(name);
  }
  // Builds a new Engine for each call, so options and stop words of one run cannot reach the next.
  // The two outputs are read after the try block, so what was printed before a RunEnd is kept and
  // can be checked too.
  Answer run(const std::vector<std::string>& args) {
    StringOutput out, console;
    Engine engine(out, console, Host::kProgram);
    Answer answer;
    try {
      answer.end = run_command(engine, args);
    } catch (const RunEnd& end) {
      answer.fatal = end.what();
    }
    answer.out = out.text();
    answer.console = console.text();
    return answer;
  }

  test::TempDir dir_;
};

constexpr const char* kFormat = "# KWEST format 1.3\n";

TEST_F(SearchTest, EndingsOfTheProtocol) {
  const std::string fruit_bytes = fruit_index().build();
  const std::string fruit = put("fruit.idx", fruit_bytes);
  const std::string head = kFormat + echoed(fruit_bytes);
  IndexBuilder empty_builder;
  const std::string empty_bytes = empty_builder.build();
  const std::string empty = put("empty.idx", empty_bytes);
  // The space after 1.3 is the only difference from the accepted format line, which shows that the
  // whole line has to match.
  const std::string bad = put("bad.idx", "# KWEST format 1.3 \n");
  const std::string missing = dir_.file("missing.idx");
  const struct {
    std::vector<std::string> args;
    std::string out;
    SearchEnd end;
  } cases[] = {
      {{"-f", fruit}, std::string(kFormat) + "err: no search words specified\n.\n", SearchEnd::kNoWords},
      {{"-w", "apple", "-f", missing},
       std::string(kFormat) + "# Name: unknown index\nerr: could not open index file\n.\n",
       SearchEnd::kCannotOpen},
      {{"-w", "apple", "-f", bad},
       std::string(kFormat) + "err: the index file format is unknown\n.\n",
       SearchEnd::kUnknownFormat},
      {{"-w", "The", "-f", fruit},
       head + "err: all search words too common to be useful\n.\n",
       SearchEnd::kAllTooCommon},
      {{"-w", "apple", "-f", empty},
       kFormat + echoed(empty_bytes) + "err: the index file(s) is empty\n.\n",
       SearchEnd::kEmptyIndexes},
      {{"-w", "zebra", "-f", fruit}, head + "# Search words: zebra\nerr: no results\n.\n", SearchEnd::kAnswered},
      {{"-w", "ann", "-f", fruit},
       head + "# Search words: ann\nerr: no results\n.\n",
       SearchEnd::kAnswered},  // only under author
      {{"-w", "Apple", "-f", fruit},
       head + "# Search words: apple\n# Number of hits: 2\n1000 d/1.html \"One\" 101\n250 d/2.html \"Two\" 102\n.\n",
       SearchEnd::kAnswered},
      // A missing second file ends the answer after the first file's lines.
      {{"-w", "pie", "-f", fruit, missing},
       head + "# Search words: pie\n# Number of hits: 1\n1000 d/5.html \"N5\" 105\n# Name: unknown index\n"
              "err: could not open index file\n.\n",
       SearchEnd::kCannotOpen},
  };
  for (const auto& c : cases) {
    Answer a = run(c.args);
    EXPECT_EQ(a.out, c.out) << c.args[1];
    EXPECT_EQ(a.end, c.end) << c.args[1];
  }
}

// Here the message goes to the console output and not into the answer, so the answer stops after
// the echoed query, without the "." line that closes the other endings.
TEST_F(SearchTest, UnknownMetaNameEndsWithoutTheFinalLine) {
  const std::string bytes = fruit_index().build();
  Answer a = run({"-w", "title=web", "-f", put("fruit.idx", bytes)});
  EXPECT_EQ(a.out, kFormat + echoed(bytes) + "# Search words: title = web\n");
  EXPECT_EQ(a.console, "err: The metaName title doesn't exist in  user configfile\n");
  EXPECT_EQ(a.end, SearchEnd::kUnknownMetaName);
  // Reads the index that the first run of this test wrote. Both the meta name and the word match
  // in spite of their capitals, and the meta name is what makes "ann" findable.
  a = run({"-w", "Author=Ann", "-f", dir_.file("fruit.idx")});
  EXPECT_NE(a.out.find("# Number of hits: 1\n1000 d/1.html"), std::string::npos) << a.out;
}

// The best raw rank of an answer becomes 1000 and the others are scaled by it and cut to whole
// numbers. For "apple" the ranks 40 and 10 give 1000 and 250; in the three-file case below, 19 of
// 22 gives 863 and 8 of 22 gives 363.
TEST_F(SearchTest, RanksCombineAndScale) {
  const std::string fruit = put("fruit.idx", fruit_index().build());
  // Returns the answer from the echoed query on, leaving out the header that other tests check.
  // When no query was echoed it returns the whole output, so a failure shows what was printed
  // instead.
  auto answer = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"-f", fruit});
    std::string out = run(args).out;
    size_t at = out.find("# Search words:");
    return at == std::string::npos ? out : out.substr(at);
  };
  // Both words are in file 5 alone, so "or" must merge their entries into one hit.
  EXPECT_EQ(answer({"-w", "pie", "or", "pink"}),
            "# Search words: pie or pink\n# Number of hits: 1\n1000 d/5.html \"N5\" 105\n.\n");
  // (apple or pie) and common: file 1 (40 + 5) / 2 = 22, file 5 (30 + 9) / 2 = 19, file 2 (10 + 7) / 2 = 8.
  EXPECT_EQ(answer({"-w", "apple", "or", "pie", "common"}),
            "# Search words: apple or pie common\n# Number of hits: 3\n1000 d/1.html \"One\" 101\n"
            "863 d/5.html \"N5\" 105\n363 d/2.html \"Two\" 102\n.\n");
  // Equal ranks keep the result order; 9 is the largest rank, 1 shows as 111.
  EXPECT_EQ(answer({"-w", "common"}),
            "# Search words: common\n# Number of hits: 7\n1000 d/5.html \"N5\" 105\n777 d/2.html \"Two\" 102\n"
            "777 d/3.html \"N3\" 103\n555 d/1.html \"One\" 101\n333 d/4.html \"N4\" 104\n222 d/6.html \"N6\" 106\n"
            "111 d/7.html \"N7\" 107\n.\n");
  // The limit shortens the list but not the count, which still tells all 7 hits.
  EXPECT_EQ(answer({"-w", "common", "-m", "1"}),
            "# Search words: common\n# Number of hits: 7\n1000 d/5.html \"N5\" 105\n.\n");
  // Only the entry with structure bits 3, file 2, passes this mask, and its rank of 10 becomes
  // 1000 because scaling looks at the remaining hits alone.
  EXPECT_EQ(answer({"-w", "apple", "-t", "t"}),
            "# Search words: apple\n# Number of hits: 1\n1000 d/2.html \"Two\" 102\n.\n");
  EXPECT_EQ(answer({"-w", "app*", "-t", "B"}),
            "# Search words: app*\n# Number of hits: 1\n1000 d/1.html \"One\" 101\n.\n");
  // The complement has rank 1000 and passes every structure mask.
  EXPECT_EQ(answer({"-w", "not", "apple", "-t", "t", "-m", "2"}),
            "# Search words: not apple\n# Number of hits: 5\n1000 d/3.html \"N3\" 103\n1000 d/4.html \"N4\" 104\n.\n");
  // No word starts with "zz", and "and" with an empty side leaves nothing.
  EXPECT_EQ(answer({"-w", "p*", "and", "zz*"}), "# Search words: p* and zz*\nerr: no results\n.\n");
  // A delimiter of its own also removes the quotes around the title.
  EXPECT_EQ(answer({"-w", "common", "-m", "1", "-d", "|"}),
            "# Search words: common\n# Number of hits: 7\n1000|d/5.html|N5|105\n.\n");
}

TEST_F(SearchTest, ShowsRequestedProperties) {
  const std::string fruit = put("fruit.idx", fruit_index().build());
  // Properties come out in the order asked for, not the order stored, and names match without
  // regard to case while the echo keeps the spelling given. File 2 has no price and shows an empty
  // string, so the columns stay aligned. Its quotes become &quot; and its line feed a space, which
  // keeps each hit on one line.
  Answer a = run({"-w", "apple", "-p", "Author", "price", "-f", fruit});
  EXPECT_NE(a.out.find("# Search words: apple\n# DocProperty 1: Author\n# DocProperty 2: price\n# Number of hits: 2\n"
                       "1000 d/1.html \"One\" 101 \"Ann\" \"10\"\n"
                       "250 d/2.html \"Two\" 102 \"A &quot;big&quot; day\" \"\"\n.\n"),
            std::string::npos)
      << a.out;
  a = run({"-w", "apple", "-p", "author", "-d", "dq", "-f", fruit});
  EXPECT_NE(a.out.find("1000\"d/1.html\"One\"101\"Ann\n"), std::string::npos) << a.out;
  // An unknown property ends the run through RunEnd, after the echo lines are already out, so the
  // answer holds the name as well as the fatal text.
  a = run({"-w", "apple", "-p", "author", "nope", "-f", fruit});
  EXPECT_EQ(a.fatal, "Unknown property name \"nope\"");
  EXPECT_NE(a.out.find("# DocProperty 2: nope\n"), std::string::npos);
}

TEST_F(SearchTest, TwoIndexFilesShareTheLimitAndOneFinalLine) {
  const std::string fruit_bytes = fruit_index().build();
  IndexBuilder other;
  other.word("apple", {{1, 3, 1, 1}}).word("cherry", {{1, 9, 1, 2}});
  other.file("o/1.html", "Other", 9, {{2, "Bob"}});
  other.stop_words = {"pie"};
  // A different meta-name list: "title" has the id that "author" has in the first index.
  other.meta_entries = {"title\"2", "author\"2"};
  const std::string other_bytes = other.build();
  const std::string a = put("a.idx", fruit_bytes), b = put("b.idx", other_bytes);

  // The first index uses up the limit of 1, so the second reports its count without a hit line.
  // The second echo shows the query as it was carried over: put in parentheses, without the
  // dropped word, and with the property name in lower case.
  Answer r = run({"-w", "not", "pie", "apple", "-p", "Author", "-f", a, b, "-m", "1"});
  EXPECT_EQ(
      r.out,
      kFormat + echoed(fruit_bytes) +
          "# Search words: not pie apple\n# DocProperty 1: Author\n# Number of hits: 2\n"
          "1000 d/1.html \"One\" 101 \"Ann\"\n" +
          echoed(other_bytes) +
          "# Search words: ( not ) apple\n# DocProperty 1: author\n# Number of hits: 1\n.\n");  // pie: a stop word of b
  // Each index file's own ids: "title" in the second index is not the first index's "author".
  r = run({"-w", "author=cherry", "-f", a, b});
  // In the second index "cherry" is entered under id 2, which is title there, while author has id
  // 3. A search that kept the id found in the first index would wrongly report a hit here.
  EXPECT_EQ(r.out, kFormat + echoed(fruit_bytes) + "# Search words: author = cherry\nerr: no results\n" +
                       echoed(other_bytes) + "# Search words: ( author = cherry )\nerr: no results\n.\n");
  r = run({"-w", "title=cherry", "-f", b});
  EXPECT_NE(r.out.find("# Number of hits: 1\n1000 o/1.html \"Other\" 9\n.\n"), std::string::npos) << r.out;
  // Stop words of the first index file hold for the second.
  r = run({"-w", "pie", "-f", b, a});
  EXPECT_NE(r.out.find("err: all search words too common to be useful\n.\n"), std::string::npos) << r.out;
}

// "theme" is a stop word and is entered only under the meta name. "the*" expands to it alone and
// ends as too common, whereas "th*" also reaches "thin", whose hit is enough for a normal answer.
// With -v 4 a line for each match precedes the count, giving path, word and raw rank separated by
// tabs.
TEST_F(SearchTest, StopWordsLookedUpAndDiagnostics) {
  IndexBuilder b;
  b.word("theme", {{1, 5, 1, 2}}).word("thin", {{1, 7, 1, 1}});
  b.stop_words = {"theme"};
  b.file("x/1.txt", "X", 1);
  b.meta_entries = {"topic"};
  const std::string path = put("t.idx", b.build());
  // The expansion names a stop word, which is looked up and finds nothing under no meta name.
  EXPECT_NE(run({"-w", "the*", "-f", path}).out.find("# Search words: the*\nerr: a word is too common\n.\n"),
            std::string::npos);
  Answer a = run({"-w", "th*", "-f", path, "-v", "4"});
  EXPECT_NE(a.out.find("# Search words: th*\n# diag\tx/1.txt\tthin\t7\n# Number of hits: 1\n1000 x/1.txt \"X\" 1\n.\n"),
            std::string::npos)
      << a.out;
}

// A search over fresh run tables, as one call of the engine starts.
struct SearchRun {
  Settings settings;
  StopWordTable stop_words;
  MetaNames meta_names;
  StringOutput out, console;
  SearchContext ctx{settings, stop_words, meta_names, out, console};
};

// Turns one index's results into text, so that a single comparison covers them all. Each hit
// starts with its raw rank and then its scaled score. An index that was never searched gets an
// empty error, since its outcome would mean nothing.
std::string describe(const IndexResults& index) {
  const std::string_view error = index.searched ? outcome_text(index.outcome) : "";
  std::string text = index.index_file + " total=" + std::to_string(index.total) + " error=" + std::string(error) + "\n";
  for (const auto& [name, value] : index.header)
    if (name == "Name" || name == "Counts") text += "[" + name + "|" + value + "]";
  text += "\n";
  for (const SearchHit& hit : index.hits) {
    text += std::to_string(hit.rank) + " " + std::to_string(hit.score) + " " + hit.path + "|" + hit.title + "|" +
            std::to_string(hit.size);
    for (const auto& [name, value] : hit.properties) text += " " + name + "=" + value;
    text += "\n";
  }
  return text;
}

// Checks the collected data apart from its printing. The limit of 1 holds for the whole set: the
// first index counts 2 hits and keeps 1, and the second counts 1 and keeps none.
TEST_F(SearchTest, ResultsAsData) {
  IndexBuilder fruit = fruit_index();
  fruit.name = "Fruit";
  const std::string a = put("a.idx", fruit.build());
  IndexBuilder other;
  other.word("apple", {{1, 3, 1, 1}});
  other.file("o/1.html", "Other", 9);
  const std::string b = put("b.idx", other.build());

  SearchRun run;
  run.settings.properties = {"Author", "price"};
  run.settings.max_results = 1;
  SearchResults results = collect_search_results(run.ctx, "apple", std::vector<std::string>{a, b}, IN_FILE);
  EXPECT_EQ(run.out.text(), "");  // nothing is printed while collecting
  EXPECT_EQ(results.end, SearchEnd::kAnswered);
  ASSERT_EQ(results.indexes.size(), 2u);
  EXPECT_EQ(
      describe(results.indexes[0]),
      a + " total=2 error=\n[Name|Fruit][Counts|5 words, 7 files]\n40 1000 d/1.html|One|101 author=Ann price=10\n");
  EXPECT_EQ(results.indexes[1].total, 1);  // counted, though -m leaves none to show
  EXPECT_TRUE(results.indexes[1].hits.empty());
  EXPECT_EQ(results.indexes[0].hits[0].file_line, "d/1.html \"One\" 101");
  // The printed header lines and the parsed name and value pairs run in parallel, one pair for
  // each line.
  EXPECT_EQ(results.indexes[0].header_lines.size(), results.indexes[0].header.size());
  EXPECT_EQ(results.indexes[0].header_lines[2], "# Name: Fruit\n");

  SearchRun missing;
  // The first index answers before the second fails to open. Its "no results" has to survive in
  // the data, while the ending and the file it concerns come from the failure.
  results = collect_search_results(missing.ctx, "zebra", std::vector<std::string>{a, dir_.file("none.idx")}, IN_FILE);
  EXPECT_EQ(results.end, SearchEnd::kCannotOpen);
  EXPECT_EQ(ending_text(results), "could not open index file");
  EXPECT_EQ(results.concerns, dir_.file("none.idx"));
  EXPECT_EQ(describe(results.indexes[0]), a + " total=0 error=no results\n[Name|Fruit][Counts|5 words, 7 files]\n");
  EXPECT_EQ(describe(results.indexes[1]), dir_.file("none.idx") + " total=0 error=\n[Name|unknown index]\n");
}

// A property that one index of a set lacks: kwestix -w ends at the first
// index that lacks a name not met before; a search of the set (the gateway)
// reads it as empty there and ends only when no index has it.
TEST_F(SearchTest, PropertiesOfTheSet) {
  const std::string with = put("with.idx", fruit_index().build());
  IndexBuilder plain;
  plain.word("apple", {{1, 3, 1, 1}});
  plain.file("o/1.html", "Other", 9);
  const std::string without = put("without.idx", plain.build());
  // The last number of a row is how many indexes have results when the search ends. Without the
  // set rule the search stops at the index that lacks the name, giving 1; with it, both are read
  // before "colour" is refused, giving 2.
  const struct {
    std::vector<std::string> files;
    std::vector<std::string> names;
    bool of_the_set;
    SearchEnd end;
    std::string concerns;
    size_t indexes;
  } cases[] = {
      {{without, with}, {"author"}, false, SearchEnd::kUnknownProperty, "author", 1},
      {{with, without}, {"author"}, false, SearchEnd::kAnswered, "", 2},
      {{without, with}, {"author"}, true, SearchEnd::kAnswered, "", 2},
      {{with, without}, {"Author"}, true, SearchEnd::kAnswered, "", 2},
      {{without, with}, {"author", "colour"}, true, SearchEnd::kUnknownProperty, "colour", 2},
      {{without}, {"author"}, true, SearchEnd::kUnknownProperty, "author", 1},
  };
  for (const auto& c : cases) {
    SearchRun run;
    run.settings.properties = c.names;
    run.ctx.properties_of_the_set = c.of_the_set;
    const SearchResults results = collect_search_results(run.ctx, "apple", c.files, IN_FILE);
    const std::string row = c.files[0] + " " + c.names.back() + (c.of_the_set ? " set" : "");
    EXPECT_EQ(results.end, c.end) << row;
    EXPECT_EQ(results.concerns, c.concerns) << row;
    ASSERT_EQ(results.indexes.size(), c.indexes) << row;
    // Rows that end on an unknown property are done here, because the checks below need a hit in
    // each index.
    if (c.end != SearchEnd::kAnswered) continue;
    for (const IndexResults& index : results.indexes) {
      ASSERT_FALSE(index.hits.empty()) << row;
      const std::string value = index.hits[0].properties.at(0).second;
      EXPECT_EQ(value, index.index_file == with ? "Ann" : "") << row << " " << index.index_file;
    }
  }
}

// The readers that a gateway keeps open answer each search as fresh ones do.
TEST_F(SearchTest, OpenReadersServeManySearches) {
  const std::string a = put("a.idx", fruit_index().build());
  IndexReader reader;
  ASSERT_TRUE(reader.open(a));
  const std::vector<OpenIndexFile> opened = {{a, &reader}};
  for (const char* query : {"apple or pie", "common", "p* not pink", "zebra", "apple or pie"}) {
    SearchRun fresh, kept;
    kept.settings.properties = fresh.settings.properties = {"author"};
    search_index_files(fresh.ctx, query, {a}, IN_FILE);
    const SearchResults results = collect_search_results(kept.ctx, query, opened, IN_FILE);
    print_search_results(results, PropertyStyle{}, kept.out, kept.console);
    EXPECT_EQ(kept.out.text(), fresh.out.text()) << query;
    // Two empty outputs would be equal as well, so this makes sure that a real answer was
    // compared.
    EXPECT_NE(fresh.out.text().find("# Search words:"), std::string::npos) << query;
  }
  SearchRun unopened;
  // A null reader stands for an index that would not open, and gives the same ending as a missing
  // file.
  const SearchResults results =
      collect_search_results(unopened.ctx, "apple", std::vector<OpenIndexFile>{{a, nullptr}}, IN_FILE);
  EXPECT_EQ(ending_text(results), "could not open index file");
}

using test::CountingClock;

// Wherever the deadline passes (before an index file, a lookup, in a
// wildcard's listing or among the hits) the search ends as timed out after
// the lines so far; a deadline that never passes changes nothing. Each
// lookup reads the clock, a listing once in many records.
TEST_F(SearchTest, ADeadlineEndsTheSearchWhereverItPasses) {
  // Makes w0000 to w0999, spread over 100 files with 10 words each. The name takes 5 characters
  // and its terminator, which fits the buffer of 8.
  IndexBuilder many;
  for (int i = 0; i < 1000; ++i) {
    char word[8];
    std::snprintf(word, sizeof word, "w%04d", i);
    many.word(word, {{i % 100 + 1, i % 13 + 1, 1, 1}});
  }
  for (int i = 1; i <= 100; ++i) many.file("m/" + std::to_string(i), "M", i);
  const std::string fruit = put("fruit.idx", fruit_index().build()), words = put("many.idx", many.build());
  const struct {
    std::string query;
    std::vector<std::string> files;
    // An upper bound on clock reads, so that a check added inside a tight loop shows up here. In
    // the last row "w00*" expands to 100 words and the other two to 1,000 each, which makes 2,100
    // lookups, and 60 is left for the listings and the rest.
    int most_reads;
  } cases[] = {
      {"apple or pie common", {fruit, words}, 8},
      {"not apple and ( p* or zebra )", {fruit}, 8},
      {"w*", {words}, 1000 + 30},                     // 1,000 lookups
      {"w00* w0* or w*", {fruit, words}, 2100 + 60},  // each wildcard looks up its own words
  };
  for (const auto& c : cases) {
    SearchRun unlimited;
    search_index_files(unlimited.ctx, c.query, c.files, IN_FILE);
    SearchRun never;
    never.ctx.deadline = CountingClock::passing_at(std::numeric_limits<int>::max());
    EXPECT_EQ(search_index_files(never.ctx, c.query, c.files, IN_FILE), SearchEnd::kAnswered) << c.query;
    EXPECT_EQ(never.out.text(), unlimited.out.text()) << c.query;
    // Copied before the loop, because the searches there use the same counter.
    const int reads = CountingClock::reads;
    EXPECT_LE(reads, c.most_reads) << c.query;
    // Lets the deadline pass at read 1, 2, 3 and so on up to 40, then at every 37th read, which
    // keeps the long wildcard cases quick. As each tried position lies within the reads of a full
    // search, each must end as timed out.
    for (int at = 1; at <= reads; at += at < 40 ? 1 : 37) {
      SearchRun limited;
      limited.ctx.deadline = CountingClock::passing_at(at);
      EXPECT_EQ(search_index_files(limited.ctx, c.query, c.files, IN_FILE), SearchEnd::kTimedOut) << c.query << at;
      const std::string out = limited.out.text();
      const std::string ending = "err: the search took too long\n.\n";
      ASSERT_GE(out.size(), ending.size()) << c.query << at;
      EXPECT_EQ(out.substr(out.size() - ending.size()), ending) << c.query << at;
      // True when the line appears once or not at all. With two index files only the first can
      // have been finished, so a second count would mean that the search ran on past its deadline.
      EXPECT_EQ(out.find("# Number of hits"), out.rfind("# Number of hits")) << c.query << at;
    }
  }
}

// The line protocol's text of every ending, and of every index file's outcome.
TEST(SearchEndings, LineProtocolTexts) {
  // Each ending is given the same concern "N", so the table also shows which texts use it: only
  // the unknown meta name and the unknown property. The texts are compared exactly, the double
  // space included.
  const std::pair<SearchEnd, const char*> endings[] = {
      {SearchEnd::kAnswered, ""},
      {SearchEnd::kNoWords, "no search words specified"},
      {SearchEnd::kAllTooCommon, "all search words too common to be useful"},
      {SearchEnd::kEmptyIndexes, "the index file(s) is empty"},
      {SearchEnd::kCannotOpen, "could not open index file"},
      {SearchEnd::kUnknownFormat, "the index file format is unknown"},
      {SearchEnd::kUnknownMetaName, "The metaName N doesn't exist in  user configfile"},
      {SearchEnd::kUnknownProperty, "Unknown property name \"N\""},
      {SearchEnd::kTimedOut, "the search took too long"},
  };
  for (const auto& [end, text] : endings) {
    SearchResults results;
    results.end = end;
    results.concerns = "N";
    EXPECT_EQ(ending_text(results), text) << text;
  }
  EXPECT_EQ(outcome_text(IndexOutcome::kHits), "");
  EXPECT_EQ(outcome_text(IndexOutcome::kNoResults), "no results");
  EXPECT_EQ(outcome_text(IndexOutcome::kWordTooCommon), "a word is too common");
}

// A damaged record that names a file twice counts it once: repeating the
// word would otherwise double that file's entries with every "and".
TEST_F(SearchTest, ARecordNamingAFileTwiceCountsItOnce) {
  IndexBuilder b;
  // File 1 comes twice, with ranks 30 and 7, and the first one counts. Rank 6 of 30 would be
  // exactly 200, but the answer says 199, because scaling cuts an inexact product instead of
  // rounding it.
  b.word("pear", {{1, 30, 1, 1}, {2, 6, 1, 1}, {1, 7, 1, 1}});
  b.file("x/1.txt", "X", 1).file("x/2.txt", "Y", 2);
  const std::string path = put("d.idx", b.build());
  std::string query;
  // With an uncounted duplicate, 200 words joined by the implied "and" would double the entries
  // 199 times, far beyond any memory. Averaging equal ranks leaves them as they are, so the long
  // query must answer just like the single word.
  for (int i = 0; i < 200; ++i) query += "pear ";
  auto hits = [&](const std::string& q) {
    const std::string out = run({"-w", q, "-f", path}).out;
    // Starts at the count because the echoed queries differ. If there is no count, substr throws
    // and the test fails.
    return out.substr(out.find("# Number"));
  };
  EXPECT_EQ(hits("pear"), "# Number of hits: 2\n1000 x/1.txt \"X\" 1\n199 x/2.txt \"Y\" 2\n.\n");
  EXPECT_EQ(hits(query), hits("pear"));
}

TEST_F(SearchTest, StemmedIndexStemsQueryWords) {
  IndexBuilder b;
  // The header of the index says that its words are stems, so the search has to reduce "computers"
  // to "comput" before looking it up.
  b.stemming = 1;
  b.word("comput", {{1, 5, 1, 1}});
  b.file("x/1.txt", "X", 1);
  const std::string path = put("s.idx", b.build());
  EXPECT_NE(run({"-w", "computers", "-f", path}).out.find("# Number of hits: 1\n"), std::string::npos);
}

// Searching damaged copies of an index never crashes or hangs, and every
// answer still ends with its final line.
// The file offsets table ends at its first field that is not whole digits:
// the files from there on are unknown to every search, and to "not".
TEST_F(SearchTest, AFileOffsetsTableEndsAtItsFirstDamagedField) {
  const std::string sound = fruit_index().build();
  std::string damaged = sound;
  // The table has one field of kOffsetDigits characters for each of the 7 files and ends with a
  // line feed just before the meta names. The last match of the first meta entry is therefore the
  // fixed point to count back from.
  const size_t table = damaged.rfind("author\"2") - 1 - 7 * kOffsetDigits;  // the table, then LF
  // Confirms that the computed position is the start of a field: the first file's offset is below
  // 10000, so all but its last four digits are zero.
  ASSERT_EQ(damaged.substr(table, kOffsetDigits - 4), std::string(kOffsetDigits - 4, '0'));
  // Overwrites one digit without changing the length, so the other offsets in the file still point
  // where they did.
  damaged[table + 4 * kOffsetDigits + 9] = 'x';  // the fifth file's field
  const std::string path = put("d.idx", damaged), whole = put("s.idx", sound);
  // Files 1 to 4 remain known. "common" drops from 7 hits to 4, "not pie" from 6 to 4 because the
  // complement covers known files only, and "pie or apple" from 3 to 2 because file 5 is gone.
  const struct {
    std::vector<std::string> query;
    const char* sound_hits;
    const char* damaged_hits;
  } cases[] = {
      {{"common"}, "7", "4"},
      {{"not", "pie"}, "6", "4"},
      {{"pie", "or", "apple"}, "3", "2"},
      {{"common", "-m", "1"}, "7", "4"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-w"};
    args.insert(args.end(), c.query.begin(), c.query.end());
    args.push_back("-f");
    Answer on_sound = run([&] {
      auto a = args;
      a.push_back(whole);
      return a;
    }());
    Answer on_damaged = run([&] {
      auto a = args;
      a.push_back(path);
      return a;
    }());
    EXPECT_NE(on_sound.out.find(std::string("# Number of hits: ") + c.sound_hits + "\n"), std::string::npos)
        << on_sound.out;
    EXPECT_NE(on_damaged.out.find(std::string("# Number of hits: ") + c.damaged_hits + "\n"), std::string::npos)
        << on_damaged.out;
    // The fields of files 6 and 7 are intact, yet they must be missing too, since reading stops at
    // the fifth.
    for (const char* unknown : {"d/5.html", "d/6.html", "d/7.html"})
      EXPECT_EQ(on_damaged.out.find(unknown), std::string::npos) << on_damaged.out;
  }
}

TEST_F(SearchTest, DamagedIndexFiles) {
  const std::string bytes = fruit_index().build();
  const std::string path = dir_.file("d.idx");
  // Between them the queries cover plain lookup, wildcard, complement, meta name, property output
  // and diagnostics, so damage in different parts of the index is reached.
  const std::vector<std::vector<std::string>> queries = {{"-w", "apple", "or", "common", "-p", "author", "-f", path},
                                                         {"-w", "not", "p*", "author=ann", "-f", path, "-v", "4"}};
  auto check = [&](const std::string& damaged) {
    test::write_file(path, damaged);
    for (const auto& q : queries) {
      Answer a = run(q);
      // Damage may lead to an ordinary ending, a fatal error or a console message, and one of them
      // must be there. The size is tested first because compare throws when its start lies beyond
      // the string.
      const bool ended = a.out.size() >= 2 && a.out.compare(a.out.size() - 2, 2, ".\n") == 0;
      EXPECT_TRUE(ended || !a.fatal.empty() || !a.console.empty()) << a.out;
    }
  };
  // Tries each length up to 41, then every 13th until 2200 is reached, and from there each length
  // again, to keep the number of searches down.
  for (size_t length = 0; length <= bytes.size(); length += (length > 40 && length < 2200) ? 13 : 1)
    check(bytes.substr(0, length));
  // Puts six values in turn at each later position: a zero byte, two bytes that are negative where
  // char is signed, and three characters that separate fields or lines. The test index has to stay
  // longer than 2190 bytes for this loop to run at all.
  for (size_t at = 2190; at < bytes.size(); ++at)
    for (char v : {'\0', '\x80', '\xFF', ':', '\n', '"'}) {
      std::string damaged = bytes;
      damaged[at] = v;
      check(damaged);
    }
}

}  // namespace
}  // namespace kwest
