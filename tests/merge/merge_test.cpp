// End-to-end merges: kwestix -M on inputs built byte by byte, compared with
// the merged index they must give, byte for byte.
#include <dirent.h>

#include <gtest/gtest.h>

#include "config/stop_words.h"
#include "index/store.h"
#include "index_fixture.h"
#include "support.h"

namespace kwest::test {
namespace {

// Gives each test two private directories: one for the inputs and the merged index, one that the
// program gets as its temporary directory. A test writes its inputs, runs the program on them,
// describes the index it expects and has the two compared byte for byte. Since the temporary
// directory serves this test alone, a name left in it comes from the runs of this test.
class MergeRun : public ::testing::Test {
 protected:
  // Writes the described index and returns its path, so the call can stand directly in the
  // argument list.
  std::string input(const std::string& name, const FixtureIndex& index) {
    std::string path = dir_.file(name);
    write_file(path, fixture_bytes(index));
    return path;
  }
  std::string path(const std::string& name) const { return dir_.file(name); }

  // Runs kwestix with its temporary directory set to a private one.
  ProcessResult kwestix(const std::vector<std::string>& args) {
    // The variable is set through env, for the child process alone; the environment of the test
    // program stays as it is.
    std::vector<std::string> argv{"env", "TMPDIR=" + temp_.path(), KWESTIX_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
  }

  // The names left in the temporary directory.
  std::vector<std::string> temporary_files() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(temp_.path().c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      ::closedir(d);
    }
    return names;
  }

  // Compares a written merged index with the expected one, taking the
  // written date.
  void expect_index(const std::string& written_path, FixtureIndex expected) {
    // The date is the one part of the header that a test cannot know beforehand, so it is copied
    // from the written file. The description is taken by value, which leaves the caller's copy
    // without the date and the merged mark.
    const std::string written = read_file(written_path);
    expected.merged = true;
    expected.date = fixture_date(written);
    EXPECT_EQ(written, fixture_bytes(expected));
  }

 private:
  TempDir dir_;
  TempDir temp_;
};

FixtureFile file(std::string path, std::string title, long size,
                 std::vector<std::pair<int, std::string>> properties = {}) {
  return FixtureFile{std::move(path), std::move(title), size, std::move(properties)};
}

// Puts the words through the program's own stop word table and lists them in the order in which
// the table walks them, so that an expected section does not depend on an order written down by
// hand.
std::string stop_word_section(std::initializer_list<const char*> words) {
  StopWordTable table;
  for (const char* w : words) table.add(w);
  std::string section;
  table.for_each([&section](const std::string& w) { section += w + " "; });
  return section;
}

TEST_F(MergeRun, JoinsWordsAndDropsTheSecondCopyOfAFile) {
  FixtureIndex one;
  one.stop_words = "the ";
  one.meta_names = "author\"2 ";
  one.files = {file("docs/alpha.html", "Alpha", 100, {{2, "Ann"}, {2, "Al"}}),
               file("docs/beta.html", "Beta", 200, {{2, "Bea"}})};
  one.records = {{"alpha", {{1, 1000, 9, 1}}},
                 {"beta", {{2, 900, 11, 1}, {2, 50, 9, 2}}},
                 {"common", {{1, 10, 9, 1}, {2, 20, 9, 1}}}};
  FixtureIndex two;
  two.stop_words = "and the ";
  two.meta_names = "author\"2 ";
  // The second copy of docs/beta.html differs in title, size and property, which shows in the
  // merged index which copy was kept.
  two.files = {file("docs/beta.html", "Beta, newer", 250, {{2, "Bob"}}), file("docs/gamma.html", "Gamma", 300)};
  // File 1 here is docs/beta.html, number 2 of the merged index, and file 2 becomes number 3. The
  // location of beta with rank 800 is dropped because the first input already has one for file 2
  // under meta id 1, though its third field is 11 and not 9. The location of common with rank 30
  // goes the same way.
  two.records = {{"beta", {{1, 800, 9, 1}}},
                 {"common", {{1, 30, 9, 1}, {2, 40, 9, 1}}},
                 {"gamma", {{2, 700, 9, 1}, {2, 60, 9, 2}}}};

  ProcessResult r = kwestix({"-M", input("one", one), input("two", two), path("merged.idx")});
  EXPECT_EQ(r.status, 0) << r.err;
  // The count of 4 files is taken before the shared one is dropped. The 2 redundant words are beta
  // and common, which both inputs hold.
  EXPECT_EQ(r.out,
            "Counting files... 4 files.\nReading stopwords...\nReading file info...\n"
            "Merging words... 2 redundant words.\nMerging file info... 1 redundant file.\nDone.\n");

  FixtureIndex merged;
  merged.saved_as = "merged.idx";
  merged.stop_words = stop_word_section({"the", "and"});
  merged.meta_names = "author\"2 ";
  merged.files = {one.files[0], one.files[1], two.files[1]};
  // The location of beta with rank 50 stays beside the one with rank 900: the file is the same but
  // the meta id is 2, and a location is redundant only when both agree.
  merged.records = {{"alpha", {{1, 1000, 9, 1}}},
                    {"beta", {{2, 900, 11, 1}, {2, 50, 9, 2}}},
                    {"common", {{1, 10, 9, 1}, {2, 20, 9, 1}, {3, 40, 9, 1}}},
                    {"gamma", {{3, 700, 9, 1}, {3, 60, 9, 2}}}};
  expect_index(path("merged.idx"), merged);
  EXPECT_TRUE(temporary_files().empty());
}

// A word that many shared files hold: every location of the first input is
// kept and every one of the second dropped, however many there are (the
// pairs already written are found in a table that grows with the record).
TEST_F(MergeRun, ALongRecordKeepsEachSharedFilesFirstLocation) {
  constexpr int kFiles = 300;
  FixtureIndex one, two;
  FixtureRecord first{"shared", {}}, second{"shared", {}};
  for (int i = 1; i <= kFiles; ++i) {
    const std::string name = "docs/" + std::to_string(i) + ".html";
    one.files.push_back(file(name, "One", i));
    two.files.push_back(file(name, "Two", i));
    // File numbers leave out the multiples of 128, so they part from the positions here: the 128th
    // file has number 129.
    const int number = file_number_at(i);
    first.locations.push_back({number, 1001 + 2 * i, 9, 1});  // odd ranks: no multiple of 128
    second.locations.push_back({number, 3001 + 2 * i, 9, 1});
    first.locations.push_back({number, 5001 + 2 * i, 9, 1});  // repeated within one record too
  }
  one.records = {first};
  two.records = {second};
  ProcessResult r = kwestix({"-M", input("one", one), input("two", two), path("merged.idx"), "-v", "0"});
  EXPECT_EQ(r.status, 0) << r.err;

  FixtureIndex merged;
  merged.saved_as = "merged.idx";
  merged.files = one.files;
  FixtureRecord kept{"shared", {}};
  // One location is left of three for each file. For the first file the ranks are 1003 and 5003 in
  // the first input and 3003 in the second, and 1003 stays because it is met first.
  for (int i = 1; i <= kFiles; ++i) kept.locations.push_back({file_number_at(i), 1001 + 2 * i, 9, 1});
  merged.records = {kept};
  expect_index(path("merged.idx"), merged);
}

TEST_F(MergeRun, ProgressFollowsTheVerbosity) {
  FixtureIndex one, two;
  one.files = {file("a", "A", 1)};
  one.records = {{"apple", {{1, 5, 9, 1}}}};
  two.files = {file("b", "B", 1)};
  two.records = {{"banana", {{1, 5, 9, 1}}}};
  const std::string a = input("a", one), b = input("b", two);
  const std::string full =
      "Counting files... 2 files.\nReading stopwords...\nReading file info...\n"
      "Merging words... no redundant words.\nMerging file info... no redundant files.\nDone.\n";
  // Verbosity 0 silences the report altogether, while 1 and 4 give the same text. Each run writes
  // over the same output, so the comparison after the loop looks at the index of the last one.
  const struct {
    const char* verbosity;
    std::string out;
  } cases[] = {{"0", ""}, {"1", full}, {"4", full}};
  for (const auto& c : cases) {
    ProcessResult r = kwestix({"-M", a, b, path("out"), "-v", c.verbosity});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << "verbosity " << c.verbosity;
  }
  FixtureIndex merged;
  merged.saved_as = "out";
  merged.files = {one.files[0], two.files[0]};
  merged.records = {{"apple", {{1, 5, 9, 1}}}, {"banana", {{2, 5, 9, 1}}}};
  expect_index(path("out"), merged);
}

TEST_F(MergeRun, RemapsMetaIdsOfRecordsAndProperties) {
  FixtureIndex one;  // MetaNames author
  one.meta_names = "author ";
  one.files = {file("a.html", "A", 1)};
  one.records = {{"ann", {{1, 100, 9, 2}}}, {"hello", {{1, 100, 9, 1}}}};
  FixtureIndex two;  // MetaNames title author, PropertyNames author
  two.meta_names = "title author\"2 ";
  // The ids run crosswise: title is 2 and author 3 here, but the merged index has author as 2 from
  // the first input and title as 3. Translating ids one after another in place would mix them up,
  // and the properties and records below hold both.
  two.files = {file("b.html", "B", 1, {{3, "Ann"}, {2, "Day"}, {3, "Bob"}})};
  two.records = {{"ann", {{1, 200, 9, 3}}}, {"day", {{1, 100, 9, 2}}}};

  ProcessResult r = kwestix({"-M", input("one", one), input("two", two), path("out"), "-v", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  FixtureIndex merged;
  merged.saved_as = "out";
  merged.meta_names = "author\"2 title ";
  // The properties keep their order while their ids change, so the two author values still stand
  // around the title value.
  merged.files = {one.files[0], file("b.html", "B", 1, {{2, "Ann"}, {3, "Day"}, {2, "Bob"}})};
  merged.records = {{"ann", {{1, 100, 9, 2}, {2, 200, 9, 2}}}, {"day", {{2, 100, 9, 3}}}, {"hello", {{1, 100, 9, 1}}}};
  expect_index(path("out"), merged);
}

TEST_F(MergeRun, RenumbersInputsOfMoreThan127Files) {
  FixtureIndex one, two;
  for (int j = 1; j <= 130; ++j) {
    one.files.push_back(file("one/" + std::to_string(j), "One", j));
    // Only the first file is shared, so every later file of the second input moves down by one
    // position.
    two.files.push_back(file(j == 1 ? "one/1" : "two/" + std::to_string(j), "Two", j));
  }
  // File number 131 is the 130th file, 129 the 128th.
  one.records = {{"word", {{1, 5, 9, 1}, {131, 6, 9, 1}}}};
  // The location with rank 7 belongs to the shared file, for which the first input already has
  // one, and is missing from the expected record.
  two.records = {{"word", {{1, 7, 9, 1}, {2, 8, 9, 1}, {129, 9, 9, 1}, {131, 10, 9, 1}}}};

  ProcessResult r = kwestix({"-M", input("one", one), input("two", two), path("out")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Counting files... 260 files.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 redundant file."), std::string::npos) << r.out;
  FixtureIndex merged;
  merged.saved_as = "out";
  merged.files = one.files;
  merged.files.insert(merged.files.end(), two.files.begin() + 1, two.files.end());
  // The second input's files take the positions 131 to 259: its 2nd file is
  // number 132, its 128th position 257 (number 259), its 130th number 261.
  merged.records = {{"word", {{1, 5, 9, 1}, {131, 6, 9, 1}, {132, 8, 9, 1}, {259, 9, 9, 1}, {261, 10, 9, 1}}}};
  expect_index(path("out"), merged);
}

TEST_F(MergeRun, AFileListedTwiceInTheFirstInputIsKeptOnce) {
  FixtureIndex one, two;
  one.files = {file("a", "A", 1), file("a", "A again", 1), file("b", "B", 1)};
  // The first two locations name the two copies of a. Both come to file 1, so rank 6 is dropped as
  // a repeat although it stands in the same input.
  one.records = {{"word", {{1, 5, 9, 1}, {2, 6, 9, 1}, {3, 7, 9, 1}}}};
  two.files = {file("c", "C", 1)};
  two.records = {{"word", {{1, 8, 9, 1}}}};
  ProcessResult r = kwestix({"-M", input("one", one), input("two", two), path("out")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 redundant file."), std::string::npos) << r.out;
  // The records follow their files: b moves down to number 2, and the second
  // copy of a is the first one.
  FixtureIndex merged;
  merged.saved_as = "out";
  merged.files = {one.files[0], one.files[2], two.files[0]};
  merged.records = {{"word", {{1, 5, 9, 1}, {2, 7, 9, 1}, {3, 8, 9, 1}}}};
  expect_index(path("out"), merged);
}

TEST_F(MergeRun, StemmingOnlyWhenBothInputsWereStemmed) {
  const struct { int first, second, merged; } cases[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    // These inputs have no files, words or meta names, so the test also covers merging empty
    // indexes, whose counts line has nothing after its label.
    FixtureIndex one, two;
    one.stemming = c.first;
    two.stemming = c.second;
    ProcessResult r = kwestix({"-M", input("one", one), input("two", two), path("out"), "-v", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    FixtureIndex merged;
    merged.saved_as = "out";
    merged.stemming = c.merged;
    expect_index(path("out"), merged);
  }
}

TEST_F(MergeRun, MergesMoreThanTwoInputsLeavingNoTemporaryFile) {
  const char* names[] = {"a", "b", "c", "d"};
  std::vector<std::string> inputs;
  for (const char* name : names) {
    FixtureIndex index;
    index.files = {file(name, name, 1)};
    index.records = {{"shared", {{1, 3, 9, 1}}}, {std::string("word") + name, {{1, 4, 9, 1}}}};
    inputs.push_back(input(name, index));
  }
  // Three inputs need two merges and four need three. The same input files serve both rounds, so
  // the first round must leave them unchanged.
  for (size_t k : {3u, 4u}) {
    std::vector<std::string> args{"-M"};
    args.insert(args.end(), inputs.begin(), inputs.begin() + static_cast<long>(k));
    args.push_back(path("out"));
    ProcessResult r = kwestix(args);
    EXPECT_EQ(r.status, 0) << r.err;
    size_t done = 0;
    for (size_t at = r.out.find("Done."); at != std::string::npos; at = r.out.find("Done.", at + 1)) ++done;
    // Each step reports its own end, which makes the number of "Done." lines the number of merges:
    // one less than the inputs.
    EXPECT_EQ(done, k - 1) << r.out;

    FixtureIndex merged;
    merged.saved_as = "out";
    FixtureRecord shared{"shared", {}};
    // Every input numbers its single file 1; in the merged index the files are numbered by the
    // order of the inputs, so the input at index 2 gets number 3.
    for (size_t i = 0; i < k; ++i) {
      merged.files.push_back(file(names[i], names[i], 1));
      shared.locations.push_back({static_cast<int>(i) + 1, 3, 9, 1});
    }
    merged.records = {shared};
    for (size_t i = 0; i < k; ++i)
      merged.records.push_back({std::string("word") + names[i], {{static_cast<int>(i) + 1, 4, 9, 1}}});
    expect_index(path("out"), merged);
    EXPECT_TRUE(temporary_files().empty()) << k << " inputs";
  }
}

TEST_F(MergeRun, FailuresEndTheRunAndLeaveTheOutputAsItWas) {
  FixtureIndex one, two;
  one.files = {file("a", "A", 1)};
  two.files = {file("b", "B", 1)};
  const std::string a = input("a", one), b = input("b", two);
  // The first line looks like that of an index, but what follows it does not.
  write_file(path("garbage"), "# KWEST format 1.3 \nnot an index\n");
  write_file(path("empty"), "");
  // Makes "directory" exist as a directory, for the case that names it as the output.
  write_file(path("directory/inside"), "");
  const std::string out = path("out");
  // The names are the inputs followed by the output. With garbage first and a missing file second,
  // the message is about the garbage, so the first input's format is checked before the second is
  // found missing.
  const struct {
    std::vector<std::string> names;
    std::string message;
  } cases[] = {
      {{path("missing"), b, out}, "Couldn't read the index file \"" + path("missing") + "\"."},
      {{a, path("missing"), out}, "Couldn't read the index file \"" + path("missing") + "\"."},
      {{path("garbage"), path("missing"), out}, "\"" + path("garbage") + "\" has an unknown format."},
      {{a, path("empty"), out}, "\"" + path("empty") + "\" has an unknown format."},
      {{a, b, path("missing"), out}, "Couldn't read the index file \"" + path("missing") + "\"."},  // at step 2
      {{a, b, path("nowhere/out")},
       "Couldn't write the merged index file \"" + path("nowhere/out") + "\".\nkwest: No such file or directory"},
      {{a, b, path("directory")},
       "Couldn't write the merged index file \"" + path("directory") + "\".\nkwest: Is a directory"},
  };
  for (const auto& c : cases) {
    // Written anew before each run, so that a case cannot pass on what an earlier one left. The
    // cases that name another output check that this file is not touched either.
    write_file(out, "kept as it was");
    std::vector<std::string> args{"-M"};
    args.insert(args.end(), c.names.begin(), c.names.end());
    ProcessResult r = kwestix(args);
    EXPECT_EQ(r.status, 255) << c.message;
    // The whole error text is compared, so a second message or a stray warning would fail the case
    // too.
    EXPECT_EQ(r.err, "kwest: " + c.message + "\n");
    EXPECT_EQ(read_file(out), "kept as it was") << c.message;
    // This matters most for the run that fails at step 2, when the first step has already produced
    // an intermediate result that has to be removed.
    EXPECT_TRUE(temporary_files().empty()) << c.message;
  }
}

TEST_F(MergeRun, OutputMayNameAnInput) {
  FixtureIndex one, two;
  one.files = {file("a", "A", 1)};
  one.records = {{"apple", {{1, 5, 9, 1}}}};
  two.files = {file("b", "B", 1)};
  two.records = {{"apple", {{1, 6, 9, 1}}}};
  const std::string a = input("a.idx", one);
  // The first input is also the output. The merged index can hold rank 5 from it only if its
  // contents were read before the file was replaced.
  ProcessResult r = kwestix({"-M", a, input("b.idx", two), a, "-v", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  FixtureIndex merged;
  merged.saved_as = "a.idx";
  merged.files = {one.files[0], two.files[0]};
  merged.records = {{"apple", {{1, 5, 9, 1}, {2, 6, 9, 1}}}};
  expect_index(a, merged);
}

}  // namespace
}  // namespace kwest::test
