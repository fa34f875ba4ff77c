/*
 * Checks the index writer by comparing the bytes it puts in a file with bytes worked out by hand.
 * Single writers run on an AtomicFile, while the later sections go through an IndexFileWriter,
 * which must be opened, begun and taken through its sections in order before commit. Both ways
 * write to a temporary directory and read the file back after the commit. Offsets are positions
 * from the start of the file, so the expected ones depend on the length of all that comes before.
 */
#include "index/writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "index_builder.h"
#include "support.h"

namespace kwest {
namespace {

using test::read_file;
using test::TempDir;

using test::add_word;
using test::hex;

// Runs one section writer into a fresh file and returns the bytes it wrote.
template <typename Write>
std::string written(Write&& write) {
  // The directory belongs to this call alone, so the bytes are returned as a copy. They are read
  // only after commit() has finished the file.
  TempDir dir;
  AtomicFile file;
  EXPECT_TRUE(file.open(dir.file("index")));
  write(file);
  EXPECT_TRUE(file.commit());
  return read_file(dir.file("index"));
}

// The groups run from high to low, and each but the last has its top bit set: 1160 = 9 * 128 + 8
// gives 89 08. The closing 80 follows. Zero has no group at all and is the marker alone, while the
// 80 inside 16385 is a middle group whose seven bits are zero.
TEST(AppendNumber, SevenBitGroupsThenMarker) {
  struct Case {
    uint32_t value;
    const char* bytes;
  } cases[] = {{1, "01 80"},       {9, "09 80"},           {127, "7F 80"}, {129, "81 01 80"},
               {1160, "89 08 80"}, {16385, "81 80 01 80"}, {0, "80"},      {0xFFFFFFFFu, "8F FF FF FF 7F 80"}};
  for (const Case& c : cases) {
    std::string bytes;
    append_number(bytes, c.value);
    EXPECT_EQ(hex(bytes), c.bytes) << c.value;
  }
}

TEST(WriteWordRecords, RecordBytesSlotsAndStopWords) {
  IndexStore store;
  const int32_t file = store.next_file_number();
  store.add_file_entry("docs/a.html", "Alpha", 42);
  store.set_file_word_count(file, 100);
  // The words go in unsorted, so the order of the records has to come from sort_nodes().
  add_word(store, "beta", file, 0, 9, 1);
  add_word(store, "alpha", file, 0, 9, 1);
  add_word(store, "gone", file, 0, 9, 1);
  StopWordTable stop_words;
  stop_words.add("gone");
  StringOutput diagnostics;
  OffsetsTable offsets{};
  WordOrder order(default_word_characters());
  const std::string bytes = written([&](AtomicFile& f) {
    // An offset of 0 means that a slot has no word, so records must not start at the very
    // beginning of the file.
    f.write("0123456789");  // records start at offset 10
    write_word_records(f, store, sort_nodes(store.nodes(), order), WordRecordContext{stop_words, false, &diagnostics},
                       offsets);
  });
  // alpha (11 bytes with ':' and its numbers' closing 0x80) comes first, then beta.
  EXPECT_EQ(hex(bytes.substr(10 + 16)), "62 65 74 61 3A 01 80 89 08 80 09 80 01 80 00");
  EXPECT_EQ(offsets[index_slot('a')], 10);
  // The alpha record takes 16 bytes: 6 for "alpha:", 2 + 3 + 2 + 2 for file number, rank 1160,
  // structure and meta id, and 1 for the closing zero byte. So beta starts at 10 + 16 = 26.
  EXPECT_EQ(offsets[index_slot('b')], 26);
  EXPECT_EQ(offsets[index_slot('g')], 0);  // a stop word has no record and sets no slot
  EXPECT_EQ(offsets[index_slot('q')], 0);
  EXPECT_EQ(diagnostics.text(),
            "docs/a.html\talpha\t0\t1160\t1\t1\t100\t9\t1\n"
            "docs/a.html\tbeta\t0\t1160\t1\t1\t100\t9\t1\n");
}

// Many words are built in rounds and in parts side by side (without the
// per-location lines of verbosity 4) and must give the bytes and slots of the
// one-by-one records: parts and rounds that begin inside a slot's words, stop
// words among them, and slots whose first word falls in a later part.
TEST(WriteWordRecords, PartsAndRoundsGiveTheSameBytes) {
  IndexStore store;
  const int32_t first = store.next_file_number();
  const int32_t second = store.next_file_number();
  store.add_file_entry("a", "A", 1);
  store.add_file_entry("b", "B", 1);
  store.set_file_word_count(first, 100);
  store.set_file_word_count(second, 7);
  StopWordTable stop_words;
  // All words of the first file are entered before any of the second, since file numbers must not
  // go down between calls for the store.
  for (int i = 0; i < 70000; ++i) {
    const std::string word =
        std::string(1, static_cast<char>(i < 30000 ? 'a' + i % 3 : 'x' + i % 3)) + std::to_string(i);
    add_word(store, word, first, i % 5 == 0 ? 5 : 0, 9, 1);
    // This also makes a0 and x30000 stop words, the first of their letters, so those slots must
    // point at a later word.
    if (i % 1000 == 0) stop_words.add(word);
  }
  for (int i = 0; i < 70000; i += 7) {
    const std::string word =
        std::string(1, static_cast<char>(i < 30000 ? 'a' + i % 3 : 'x' + i % 3)) + std::to_string(i);
    // Every seventh word gets a second location, under meta id 1 or 2 by turns, so record lengths
    // vary.
    add_word(store, word, second, 0, 1, 1 + i % 2);
  }
  // 30002 leaves 2 when divided by 3, which makes this the lowest z word. The z slot must
  // therefore skip it and take the next record written.
  stop_words.add("z30002");
  const std::vector<const WordNode*> sorted = sort_nodes(store.nodes(), WordOrder(default_word_characters()));
  StringOutput diagnostics;
  OffsetsTable one_by_one{}, in_parts{};
  const std::string expected = written([&](AtomicFile& f) {
    f.write("head");
    // Passing diagnostics forces the one-by-one way, and the null pointer in the next call allows
    // rounds and parts. Nothing else differs between the two.
    write_word_records(f, store, sorted, WordRecordContext{stop_words, false, &diagnostics}, one_by_one);
  });
  const std::string bytes = written([&](AtomicFile& f) {
    f.write("head");
    write_word_records(f, store, sorted, WordRecordContext{stop_words, false, nullptr}, in_parts);
  });
  EXPECT_EQ(bytes.size(), expected.size());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both long byte strings.
  EXPECT_TRUE(bytes == expected);
  EXPECT_EQ(in_parts, one_by_one);
  // Two tables left at zero would also be equal, so this shows that slots were really set.
  EXPECT_NE(one_by_one[index_slot('y')], 0);
}

TEST(WriteIndexHeader, CountsAndSavedAs) {
  Settings settings;
  // The saved name is what follows the last "/", so a backslash stays in it and a path ending in
  // "/" leaves it empty. A count of zero is left out of the counts line together with its noun.
  struct Case {
    const char* path;
    long long words, files;
    bool merged;
    const char* mark;
    const char* saved_as;
    const char* counts;
  } cases[] = {
      {"c:/indexes/site.idx", 3, 2, false, "# ", "site.idx", "3 words, 2 files"},
      {"site.idx", 3, 0, false, "# ", "site.idx", "3 words"},
      {"a\\b.idx", 0, 7, true, "# MERGED INDEX", "a\\b.idx", "7 files"},
      {"x/y/", 0, 0, false, "# ", "", ""},
  };
  for (const Case& c : cases) {
    const std::string text =
        written([&](AtomicFile& f) { write_index_header(f, settings, c.path, c.words, c.files, c.merged); });
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    // ASSERT stops here before lines[] is read past its end. written_sections() skips the same
    // twelve lines, so a change to the header must be made there too.
    ASSERT_EQ(lines.size(), 12u) << c.path;
    EXPECT_EQ(lines[0], "# KWEST format 1.3");
    EXPECT_EQ(lines[1], "# Kwestix format 1.3");
    EXPECT_EQ(lines[2], c.mark) << c.path;
    EXPECT_EQ(lines[3], "# Name: (no name)");
    EXPECT_EQ(lines[4], std::string("# Saved as: ") + c.saved_as) << c.path;
    EXPECT_EQ(lines[5], std::string("# Counts: ") + c.counts) << c.path;
    // The rest of this line comes from the clock, so only its start can be compared.
    EXPECT_EQ(lines[6].rfind("# Indexed on: ", 0), 0u);
    EXPECT_EQ(lines[7], "# Description: (no description)");
    EXPECT_EQ(lines[8], "# Pointer: (no pointer)");
    EXPECT_EQ(lines[9], "# Maintained by: (no maintainer)");
    EXPECT_EQ(lines[10], "# DocumentProperties: Enabled");
    EXPECT_EQ(lines[11], "# Stemming Applied: 0");
  }
  settings.index_name = "Site";
  settings.index_admin = "ann";
  settings.use_stemming = true;
  const std::string text = written([&](AtomicFile& f) { write_index_header(f, settings, "i", 1, 1, false); });
  EXPECT_NE(text.find("# Name: Site\n"), std::string::npos);
  EXPECT_NE(text.find("# Maintained by: ann\n"), std::string::npos);
  EXPECT_NE(text.find("# Stemming Applied: 1\n"), std::string::npos);
}

TEST(IndexDate, DayMonthYearTimeZone) {
  const std::string date = index_date();
  // dd/mm/yy hh:mm:ss and a zone name
  ASSERT_GE(date.size(), 18u) << date;
  EXPECT_EQ(date[2], '/');
  EXPECT_EQ(date[5], '/');
  EXPECT_EQ(date[8], ' ');
  EXPECT_EQ(date[11], ':');
  EXPECT_EQ(date[14], ':');
  EXPECT_EQ(date[17], ' ');
}

// The sections after the word records, written through an IndexFileWriter
// with no records, as they stand in the committed file: their bytes (all
// after the offsets line), where they begin, and the offsets line.
struct Sections {
  std::string bytes;
  int64_t begin = 0;
  OffsetsTable offsets{};
};

template <typename Write>
Sections written_sections(Write&& write) {
  TempDir dir;
  IndexFileWriter writer;
  EXPECT_TRUE(writer.open(dir.file("index")));
  writer.begin(Settings{}, 0, 0, false);
  writer.begin_records();
  write(writer);
  EXPECT_TRUE(writer.commit());
  const std::string file = read_file(dir.file("index"));
  size_t offsets_at = 0;
  // Each round moves to just after the next newline, so after twelve rounds offsets_at is the
  // start of the offsets line.
  for (int line = 0; line < 12; ++line) offsets_at = file.find('\n', offsets_at) + 1;
  Sections sections;
  // kOffsetsLineLength counts the line's own newline, so this is the first byte after it.
  sections.begin = static_cast<int64_t>(offsets_at + kOffsetsLineLength);
  sections.bytes = file.substr(static_cast<size_t>(sections.begin));
  // The slots are decimal fields of equal width with nothing between them, so each is found by
  // multiplication alone.
  for (int slot = 0; slot < kOffsetSlots; ++slot)
    sections.offsets[slot] =
        std::stoll(file.substr(offsets_at + static_cast<size_t>(slot) * kOffsetDigits, kOffsetDigits));
  return sections;
}

TEST(WriteSections, StopWordsFileListOffsetsAndMetaNames) {
  StopWordTable stop_words;
  stop_words.add("the");
  stop_words.add("a");
  PropertyList properties;
  // Each value is put at the head of the list, so the block holds id 4 before id 3, with the empty
  // value of id 2 left out.
  test::add_property(properties, 3, "Ann");
  test::add_property(properties, 2, "");  // empty values are not stored
  test::add_property(properties, 4, "10");
  FileList files;
  files.add("docs/a.html", "Alpha", 42);
  files.add("/srv/site/b.txt", "b.txt", 7, std::move(properties));
  files.add("docs/c.html", "", -1);
  // Adding "author" twice still gives a single entry in the section.
  MetaNames meta_names;
  meta_names.add("author", false);
  meta_names.add("author", true);
  meta_names.add("price", true);
  const std::vector<std::string> rules = {"replace", "/srv/site/", "http://example.org/"};
  RegexCache regex;
  const Sections sections = written_sections([&](IndexFileWriter& writer) {
    writer.write_stop_words(stop_words);
    writer.write_file_list(files, rules, regex);
    writer.write_file_offsets();
    writer.write_meta_names(meta_names);
  });
  std::string expected_stop;
  // The expected text takes its words in the table's own order, so the test does not depend on
  // what that order is.
  stop_words.for_each([&](const std::string& w) { expected_stop += w + " "; });
  expected_stop += "\n";
  // The explicit lengths keep zero bytes that would otherwise end the string. The literals are
  // split after \x00 because a hex escape takes all hex digits that follow, and both "10" and the
  // A of "Ann" would be swallowed. The stored length of a value leaves out its closing zero byte.
  // The replace rule has turned /srv/site/ into the web address.
  const std::string list = std::string("docs/a.html \"Alpha\" 42\n", 23) + std::string("\0\0", 2) +
                           "http://example.org/b.txt \"b.txt\" 7\n" +
                           std::string(
                               "\x04\x00\x02\x00"
                               "10\0",
                               7) +
                           std::string(
                               "\x03\x00\x03\x00"
                               "Ann\0",
                               8) +
                           std::string("\0\0", 2) + "docs/c.html \"\" -1\n" + std::string("\0\0", 2);
  const int64_t list_at = sections.begin + static_cast<int64_t>(expected_stop.size());
  const int64_t offsets_at = list_at + static_cast<int64_t>(list.size());
  char fields[64];
  // The first entry is 23 bytes of text plus the 2 zero bytes of an empty property block, so the
  // second begins 25 after the list. Three fields of 16 digits and a newline make 49 bytes, where
  // the meta names start.
  std::snprintf(fields, sizeof fields, "%016lld%016lld%016lld\n", static_cast<long long>(list_at),
                static_cast<long long>(list_at + 25),
                static_cast<long long>(list_at + static_cast<int64_t>(list.find("docs/c.html"))));
  const std::string expected = expected_stop + list + fields + "author\"2 price\"1 \n";
  EXPECT_EQ(hex(sections.bytes), hex(expected));
  EXPECT_EQ(sections.offsets[kStopWordsSlot], sections.begin);
  EXPECT_EQ(sections.offsets[kFileListSlot], list_at);
  EXPECT_EQ(sections.offsets[kFileOffsetsSlot], offsets_at);
  EXPECT_EQ(sections.offsets[kMetaNamesSlot], offsets_at + 49);
}

// Stop words, file offsets and meta names each leave a lone newline, while an empty file list
// writes nothing, hence three newlines for four sections.
TEST(WriteSections, EmptySections) {
  StopWordTable stop_words;
  MetaNames meta_names;
  FileList files;
  RegexCache regex;
  EXPECT_EQ(written_sections([&](IndexFileWriter& writer) {
              writer.write_stop_words(stop_words);
              writer.write_file_list(files, {}, regex);
              writer.write_file_offsets();
              writer.write_meta_names(meta_names);
            }).bytes,
            "\n\n\n");
}

// The writer owns the order of the sections: one out of turn is refused
// before it writes a byte, and a file entry belongs in the file list.
TEST(WriteSections, OutOfTurnIsRefused) {
  TempDir dir;
  IndexFileWriter writer;
  ASSERT_TRUE(writer.open(dir.file("index")));
  EXPECT_THROW(writer.write_stop_words(StopWordTable{}), std::logic_error);
  writer.begin(Settings{}, 0, 0, false);
  // The header is written but the file list is not yet open, so an entry has no place to go.
  EXPECT_THROW(writer.add_file("a \"\" 1\n", {}), std::logic_error);
  writer.begin_records();
  writer.write_stop_words(StopWordTable{});
  // After the stop words the file list is due, so meta names are too early, and commit() refuses a
  // file that lacks sections.
  EXPECT_THROW(writer.write_meta_names(MetaNames{}), std::logic_error);
  EXPECT_THROW(writer.commit(), std::logic_error);
}

TEST(PropertyBlock, NewestFirstAndFormatLimits) {
  PropertyList properties;
  test::add_property(properties, 2, "Ann");
  test::add_property(properties, 3, "10");
  test::add_property(properties, 2, "Bob");
  ASSERT_EQ(properties.size(), 3u);
  EXPECT_EQ(properties[0].value, "Bob");
  std::string block;
  append_property_block(block, properties);
  // Each property is its id and length as two bytes each, low byte first, then the value and a
  // zero byte, and two zero bytes end the block. Both values of id 2 are kept, with Bob, the later
  // one, in front.
  EXPECT_EQ(hex(block), "02 00 03 00 42 6F 62 00 03 00 02 00 31 30 00 02 00 03 00 41 6E 6E 00 00 00");

  // A value longer than a block can describe is cut, an id it cannot carry is left out.
  PropertyList large;
  test::add_property(large, 40000, "x");
  test::add_property(large, 5, std::string(70000, 'v'));
  block.clear();
  append_property_block(block, large);
  // Only id 5 is left: 4 bytes of id and length, the cut value, its zero byte and the 2 that end
  // the block. FF 7F is 0x7FFF, a length of 32767 out of the 70000 given.
  ASSERT_EQ(block.size(), 4 + kMaxPropertyValue + 1 + 2);
  EXPECT_EQ(hex(block.substr(0, 4)), "05 00 FF 7F");
  free_doc_properties(large);
  EXPECT_TRUE(large.empty());
}

}  // namespace
}  // namespace kwest
