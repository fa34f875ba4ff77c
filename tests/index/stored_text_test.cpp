// The stored text: what a page shows is kept apart by field, it reads back
// only beside the index of its own run, damage is refused, pieces join in
// order, and -w, -D and -M treat an index that has one as they should.
#include "index/stored_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support.h"

namespace kwest {
namespace {

using test::TempDir;

// The second argument, not the page's own <title>, becomes the title. Runs of blanks shrink to
// one, but &nbsp; stays as U+00A0, so only ordinary blanks are folded. A <br> parts words while
// <em> does not, hence "crème next" but "stressedword", and a "<" followed by a blank is kept as
// text. Headings go to their own field, one per line, and do not appear in the body.
TEST(VisibleText, KeepsTitleHeadingsAndBodyApartWithoutWhatAReaderNeverSees) {
  const VisibleText text = visible_text(
      "<html><head><title>T</title><style>p { color: red }</style></head><body>\n"
      "<h1>First  heading</h1><p>Caf&eacute; &amp; cr&egrave;me<br>next&nbsp;line</p>"
      "<script>var hidden = 1;</script><!-- an author's note --><h2>Second</h2>"
      "<p>a <em>stressed</em>word and 3 < 4</p></body></html>",
      "Stored — title");
  EXPECT_EQ(text.title, "Stored — title");
  EXPECT_EQ(text.headings, "First heading\nSecond");
  EXPECT_EQ(text.body, "Café & crème next\u00A0line a stressedword and 3 < 4");
}

// The é takes two bytes in UTF-8, at positions kMaxVisibleBody - 1 and kMaxVisibleBody, so a plain
// cut at the limit would keep half of it. The whole character is dropped instead, which leaves one
// byte less than the limit.
TEST(VisibleText, PlainTextIsAllBodyAndALongBodyIsCutAtACharacter) {
  EXPECT_EQ(visible_text("just  words\n\nhere", "f.txt").body, "just words here");
  std::string long_text(kMaxVisibleBody - 1, 'a');
  long_text += "é and more";
  const VisibleText text = visible_text(long_text, "");
  EXPECT_EQ(text.body.size(), kMaxVisibleBody - 1);
}

// Writes a stored text of the documents under the identity.
void write_text(const std::string& path, const std::string& identity, const std::vector<VisibleText>& docs) {
  // ASSERT_* returns from this helper only, so after a failure the calling test still runs on.
  StoredTextWriter writer;
  ASSERT_TRUE(writer.open(path, identity));
  for (const VisibleText& d : docs) writer.add(d);
  ASSERT_TRUE(writer.commit());
}

TEST(StoredText, ReadsBackOnlyUnderItsIdentityAndRefusesDamage) {
  TempDir dir;
  const std::string path = dir.file("i.text");
  const std::string identity = new_companion_identity(), other = new_companion_identity();
  ASSERT_NE(identity, other);
  // The set covers a long body, an empty heading field and a wholly empty document. The last still
  // takes a number, so three documents are counted and read(2) gives empty fields rather than no
  // value.
  write_text(path, identity, {{"one", "h", std::string(5000, 'x')}, {"two", "", "body two"}, {}});
  StoredTextReader reader;
  ASSERT_TRUE(reader.open(path, identity));
  EXPECT_EQ(reader.documents(), 3);
  // Documents are read here as 1, 0, 2, so a read must not depend on the one before it. Numbers
  // start at 0, and one outside 0 to 2 gives an empty optional.
  EXPECT_EQ(reader.read(1)->body, "body two");
  EXPECT_EQ(reader.read(0)->body.size(), 5000u);
  EXPECT_EQ(reader.read(2)->title, "");
  EXPECT_FALSE(reader.read(3));
  EXPECT_FALSE(reader.read(-1));
  EXPECT_FALSE(StoredTextReader().open(path, other));

  // Every cut and a changed byte anywhere: refused or read as no text, never a crash.
  const std::string bytes = test::read_file(path);
  // The cuts start with an empty file and stay shorter than the whole, and each must already fail
  // in open().
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    test::write_file(path, bytes.substr(0, cut));
    EXPECT_FALSE(StoredTextReader().open(path, identity)) << cut;
  }
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string damaged = bytes;
    // XOR with a value other than zero changes the byte whatever it held, so no round tests the
    // intact file by chance.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    test::write_file(path, damaged);
    StoredTextReader r;
    // Opening may succeed here, as not every changed byte must be noticed that early. The results
    // are dropped on purpose: the loop only has to end without a crash, including the read one
    // past the last document.
    if (r.open(path, identity))
      for (int64_t i = 0; i < r.documents() + 1; ++i) (void)r.read(i);
  }
}

TEST(StoredText, PiecesJoinInTheirOrderUnderANewIdentity) {
  TempDir dir;
  // The pieces hold 2, 0 and 1 documents under three different identities. The empty piece takes
  // no number, so "third" becomes document 2 of the joined text, which opens under the new
  // identity.
  write_text(dir.file("a"), new_companion_identity(), {{"a1", "", "first"}, {"a2", "", "second"}});
  write_text(dir.file("b"), new_companion_identity(), {});
  write_text(dir.file("c"), new_companion_identity(), {{"c1", "", "third"}});
  const std::string joined_identity = new_companion_identity();
  std::string message;
  ASSERT_TRUE(join_stored_texts({dir.file("a"), dir.file("b"), dir.file("c")}, dir.file("j"), joined_identity, message))
      << message;
  StoredTextReader joined;
  ASSERT_TRUE(joined.open(dir.file("j"), joined_identity));
  ASSERT_EQ(joined.documents(), 3);
  EXPECT_EQ(joined.read(0)->title, "a1");
  EXPECT_EQ(joined.read(2)->body, "third");
  // A missing input fails the whole join, and the message must name the piece concerned.
  EXPECT_FALSE(join_stored_texts({dir.file("a"), dir.file("missing")}, dir.file("k"), joined_identity, message));
  EXPECT_NE(message.find("missing"), std::string::npos);
}

// The answer's lines without the one that names the index file.
std::string answer_lines(const std::string& out) {
  std::string kept;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    // The date line is dropped too, since two indexes made one after the other may carry different
    // times. rfind with position 0 tests only the start of the line.
    if (line.rfind("# Saved as:", 0) != 0 && line.rfind("# Indexed on:", 0) != 0) kept += line + "\n";
    // At a last line without a newline, end is npos, and npos + 1 would wrap to 0 and start the
    // text again without end.
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return kept;
}

// Each test gets a fresh directory with the same pages and two configurations that differ only in
// StoreText. The program runs with that directory as its base, so hits show relative paths such as
// docs/a.html.
class StoredTextRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    // This page has "vacuum full" as a phrase, with the word in both title and body. The next has
    // both words but never side by side in that order, which lets the tests tell a phrase from a
    // plain "and".
    test::write_file(dir_.file("docs/a.html"),
                     "<title>Vacuum &#8212; guide</title><h1>Routine vacuuming</h1><p>Use VACUUM FULL now.</p>");
    test::write_file(dir_.file("docs/b.html"), "<title>Other</title><p>full of vacuum and more</p>");
    test::write_file(dir_.file("more/c.html"), "<title>Third</title><p>vacuum full again</p>");
    test::write_file(dir_.file("text.conf"), "TextMode unicode\nStoreText yes\n");
    test::write_file(dir_.file("plain.conf"), "TextMode unicode\n");
  }
  std::string index(const std::string& conf, const std::string& docs, const std::string& name) {
    // A failed run is only recorded, because ASSERT_* cannot be used in a function that returns a
    // value.
    const auto r = test::run_kwestix({"-c", conf, "-i", docs, "-f", name}, dir_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return dir_.file(name);
  }
  TempDir dir_;
};

TEST_F(StoredTextRuns, SearchAnswersAsWithoutIt) {
  index("text.conf", "docs", "with");
  index("plain.conf", "docs", "without");
  EXPECT_TRUE(test::file_exists(dir_.file("with.text")));
  EXPECT_FALSE(test::file_exists(dir_.file("without.text")));
  // Without -P a double quote is a byte of a word, as ever.
  for (const char* query : {"vacuum", "full and not other", "vacu*", "guide or more", "\"full vacuum\" or not guide"}) {
    const auto with = test::run_kwestix({"-w", query, "-f", "with"}, dir_.path());
    const auto without = test::run_kwestix({"-w", query, "-f", "without"}, dir_.path());
    EXPECT_EQ(answer_lines(with.out), answer_lines(without.out)) << query;
  }
  // The text lies beside its index under the index's name plus ".text".
  const auto decoded = test::run_kwestix({"-D", "with"}, dir_.path());
  EXPECT_NE(decoded.out.find("Stored text: \"with.text\", 2 documents"), std::string::npos) << decoded.out;
}

// The hit lines of an answer, in order.
std::vector<std::string> hit_lines(const std::string& out) {
  std::vector<std::string> hits;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    // A hit line starts with its rank, which is cut off up to the first blank, so the tests fix
    // the order of the hits and not the exact ranks.
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') hits.push_back(line.substr(line.find(' ') + 1));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return hits;
}

TEST_F(StoredTextRuns, MinusPFindsPhrasesAndOrdersByRelevance) {
  index("text.conf", "docs", "with");
  index("plain.conf", "docs", "without");
  struct Case {
    const char* query;
    const char* index;
    std::vector<std::string> hits;
  };
  // The number that ends each hit is the page's size in bytes, 88 for a.html and 50 for b.html, so
  // editing a page in SetUp() changes these lines. The order within hits counts as well.
  const Case cases[] = {
      {"\"vacuum full\"", "with", {"docs/a.html \"Vacuum — guide\" 88"}},
      {"\"full vacuum\"", "with", {}},
      // Phrases combine with or and not as words do.
      {"\"full vacuum\" or guide", "with", {"docs/a.html \"Vacuum — guide\" 88"}},
      {"vacuum not \"vacuum full\"", "with", {"docs/b.html \"Other\" 50"}},
      {"\"full of\" or \"vacuum full\"", "with", {"docs/b.html \"Other\" 50", "docs/a.html \"Vacuum — guide\" 88"}},
      // Without stored text a phrase is its words joined by and.
      {"\"full vacuum\"", "without", {"docs/a.html \"Vacuum — guide\" 88", "docs/b.html \"Other\" 50"}},
  };
  for (const Case& c : cases) {
    const auto r = test::run_kwestix({"-w", c.query, "-P", "-f", c.index}, dir_.path());
    // A query without hits, like the second case, must also end with status 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(hit_lines(r.out), c.hits) << c.query << " " << c.index << "\n" << r.out;
  }
  // The title that holds the word comes first by relevance.
  const auto ranked = test::run_kwestix({"-w", "vacuum", "-P", "-m", "1", "-f", "with"}, dir_.path());
  EXPECT_EQ(hit_lines(ranked.out), std::vector<std::string>{"docs/a.html \"Vacuum — guide\" 88"});
}

TEST_F(StoredTextRuns, AnotherRunsTextIsNeverPairedWithTheIndex) {
  index("text.conf", "docs", "first");
  index("text.conf", "more", "second");
  // The second run's text put beside the first index.
  test::write_file(dir_.file("first.text"), test::read_file(dir_.file("second.text")));
  // The copied file is sound in itself, and only its identity, taken from the second run, gives it
  // away.
  const auto decoded = test::run_kwestix({"-D", "first"}, dir_.path());
  EXPECT_NE(decoded.out.find("is missing, damaged or of another index"), std::string::npos) << decoded.out;
}

TEST_F(StoredTextRuns, AMergeKeepsTheTextOfEveryKeptFileInItsOrder) {
  index("text.conf", "docs", "one");
  index("text.conf", "more", "two");
  index("text.conf", "docs", "again");  // the same files: redundant in the merge
  // The last name is the output. The inputs hold 2, 1 and 2 documents, but the two of "again"
  // repeat those of "one", so 3 remain.
  ASSERT_EQ(test::run_kwestix({"-M", "one", "two", "again", "merged"}, dir_.path()).status, 0);
  StoredTextReader text;
  const auto decoded = test::run_kwestix({"-D", "merged"}, dir_.path());
  ASSERT_NE(decoded.out.find("Stored text: \"merged.text\", 3 documents"), std::string::npos) << decoded.out;
  // The merged index names exactly one stored text, its own.
  EXPECT_EQ(decoded.out.find("(stored-text:", decoded.out.find("(stored-text:") + 1),
            decoded.out.find("(stored-text:merged"));
  ASSERT_TRUE(text.open(dir_.file("merged.text"), ""));
  // Numbers follow the order of the inputs: 0 and 1 come from "one", 2 from "two".
  EXPECT_EQ(text.read(0)->headings, "Routine vacuuming");
  EXPECT_EQ(text.read(1)->body, "full of vacuum and more");
  EXPECT_EQ(text.read(2)->title, "Third");
  // The word counts that ranking reads come without the body, made as the index made its words.
  const std::optional<VisibleText> head = text.read(0, false);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->body, "");
  WordCounts counts;
  ASSERT_TRUE(decode_word_counts(head->counts, counts));
  // The fields stand in the order title, headings, body: "Vacuum guide" is 2 words, "Routine
  // vacuuming" 2 and "Use VACUUM FULL now" 4. The dash counts as no word.
  EXPECT_EQ(counts.length, (std::array<int64_t, kTextFields>{2, 2, 4}));
  const auto vacuum =
      std::find_if(counts.words.begin(), counts.words.end(), [](const auto& w) { return w.first == "vacuum"; });
  ASSERT_NE(vacuum, counts.words.end());
  // The title and the body each hold the word once, whatever its case. The heading adds nothing,
  // because "vacuuming" is a word of its own without stemming.
  EXPECT_EQ(vacuum->second, (std::array<int64_t, kTextFields>{1, 0, 1}));
  // A merge with an input without text names none.
  index("plain.conf", "more", "bare");
  ASSERT_EQ(test::run_kwestix({"-M", "one", "bare", "mixed"}, dir_.path()).status, 0);
  EXPECT_EQ(test::run_kwestix({"-D", "mixed"}, dir_.path()).out.find("Stored text:"), std::string::npos);
}

// The configuration names no TextMode, so the byte mode applies. The run is started directly
// because index() expects success.
TEST_F(StoredTextRuns, TheByteModeRefusesIt) {
  test::write_file(dir_.file("bytes.conf"), "StoreText yes\n");
  const auto r = test::run_kwestix({"-c", "bytes.conf", "-i", "docs", "-f", "x"}, dir_.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("StoreText yes needs TextMode unicode"), std::string::npos);
}

}  // namespace
}  // namespace kwest
