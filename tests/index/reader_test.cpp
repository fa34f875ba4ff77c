#include "index/reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <thread>

#include "index/property_reader.h"
#include "index_builder.h"
#include "support.h"

namespace kwest {
namespace {

using test::IndexBuilder;
using test::small_index;

// The two ways of reading a file: through the buffer, and in place.
enum class Reading { kBuffered, kInPlace };
constexpr Reading kBothReadings[] = {Reading::kBuffered, Reading::kInPlace};

struct OpenIndex {
  test::TempDir dir;
  IndexReader reader;
  explicit OpenIndex(const std::string& bytes, Reading reading = Reading::kBuffered) {
    test::write_file(dir.file("i.idx"), bytes);
    EXPECT_TRUE(reader.open(dir.file("i.idx")));
    // An empty file is read through the buffer either way.
    if (reading == Reading::kInPlace) {
      EXPECT_EQ(reader.read_in_place(), !bytes.empty());
    }
  }
};

// Walks the records from the first one for the word's leading byte until the whole word matches.
// An absent word, or a byte with no records, gives an empty list.
std::vector<StoredLocation> lookup(IndexReader& r, const std::string& word) {
  std::vector<StoredLocation> found;
  if (!r.seek_first_record(static_cast<unsigned char>(word[0]))) return found;
  std::string w;
  while (r.read_record_word(w)) {
    if (w == word) {
      r.read_record_locations(found);
      return found;
    }
    // The locations lie between this word and the next, so they must be passed over before another
    // word can be read.
    r.skip_record_locations();
  }
  return found;
}

TEST(IndexReader, ChecksTheFormatLineExactly) {
  const struct {
    std::string bytes;
    bool ok;
  } cases[] = {
      {"# KWEST format 1.3\n# more\n", true}, {"# KWEST format 1.3", true},   {"# KWEST format 1.3 \n", false},
      {"# KWEST format 1.3\r\n", false},      {"# KWEST format 1.\n", false}, {"", false},
  };
  for (const auto& c : cases) {
    OpenIndex index(c.bytes);
    EXPECT_EQ(index.reader.check_format(), c.ok) << c.bytes;
    EXPECT_EQ(index.reader.stream().tell(), 0);
  }
}

TEST(IndexReader, ReadsEverySection) {
  IndexBuilder b = small_index();
  b.stemming = 1;
  const std::string bytes = b.build();
  OpenIndex index(bytes);
  IndexReader& r = index.reader;
  EXPECT_EQ(r.read_stemming_flag(), 1);
  EXPECT_EQ(r.count_files(), 2);

  r.read_offsets_table();
  // The records follow the offsets line directly, so the stream already stands on the first one.
  EXPECT_EQ(r.stream().tell(), static_cast<int64_t>(bytes.find("apple:")));
  EXPECT_EQ(r.offsets()[0], static_cast<int64_t>(bytes.find("apple:")));
  EXPECT_EQ(r.offsets()[16], 0);  // no word begins with 'q'
  // The records end where the stop-word section begins.
  EXPECT_EQ(r.records_end(), static_cast<int64_t>(bytes.find("the a ")));
  EXPECT_EQ(r.offsets()[kMetaNamesSlot], static_cast<int64_t>(bytes.rfind("author")));

  StopWordTable stop;
  r.read_stop_words(stop);
  EXPECT_TRUE(stop.contains("the"));
  EXPECT_TRUE(stop.contains("a"));
  EXPECT_EQ(stop.size(), 2u);

  MetaNames names;
  r.read_meta_names(names);
  ASSERT_EQ(names.entries().size(), 2u);
  EXPECT_EQ(names.entries()[0].name, "author");
  EXPECT_EQ(names.entries()[0].id, 2);
  EXPECT_TRUE(names.entries()[0].is_property);
  EXPECT_FALSE(names.entries()[0].property_only);
  EXPECT_EQ(names.entries()[1].name, "price");
  EXPECT_EQ(names.entries()[1].id, 3);
  EXPECT_TRUE(names.entries()[1].property_only);

  r.read_file_offsets();
  EXPECT_EQ(r.file_offset_count(), 2);
  int64_t props = 0;
  // The title's own quotes are stored unescaped, and the returned line keeps its LF.
  EXPECT_EQ(r.read_file_line(2, &props), "docs/b.html \"Beta \"x\"\" 512\n");
  EXPECT_EQ(find_property(2, props, r.stream()), "Ann");
  EXPECT_EQ(find_property(3, props, r.stream()), "10");
  EXPECT_EQ(find_property(4, props, r.stream()), "");
  // With two files, number 3 is out of range: the line is empty and props, still set from file 2,
  // goes back to 0.
  EXPECT_EQ(r.read_file_line(3, &props), "");
  EXPECT_EQ(props, 0);

  // file_offset counts from 0, unlike the file numbers above, so 1 is the second file.
  r.stream().seek(r.file_offset(1));
  std::string line;
  PropertyList list;
  ASSERT_TRUE(r.read_file_entry(line, &list));
  ASSERT_EQ(list.size(), 2u);  // newest first: the reverse of the block
  EXPECT_EQ(list[0].meta_id, 2);
  EXPECT_EQ(list[0].value, "Ann");
  // Reading the last entry consumes its two closing zero bytes too, which leaves the stream at the
  // next section.
  EXPECT_EQ(r.stream().tell(), r.offsets()[kFileOffsetsSlot]);

  auto beta = lookup(r, "beta");
  ASSERT_EQ(beta.size(), 1u);
  EXPECT_EQ(beta[0].file_number, 1);
  EXPECT_EQ(beta[0].rank, 1160);
  EXPECT_EQ(beta[0].structure, 9);
  EXPECT_EQ(beta[0].meta_id, 1);
  EXPECT_EQ(lookup(r, "apple").size(), 2u);
  EXPECT_TRUE(lookup(r, "apples").empty());
  EXPECT_FALSE(r.seek_first_record('q'));
  EXPECT_FALSE(r.seek_first_record(0xA1));
}

TEST(IndexReader, EmptyIndexAndMissingStemmingLine) {
  IndexBuilder b;
  std::string bytes = b.build();
  // The length 22 covers the whole stemming line with its LF. Without that line the flag reads as
  // 0.
  bytes.erase(bytes.find("# Stemming Applied: 0\n"), 22);
  OpenIndex index(bytes);
  EXPECT_EQ(index.reader.read_stemming_flag(), 0);
  EXPECT_EQ(index.reader.count_files(), 0);
}

TEST(IndexReader, FileNumbersSkipMultiplesOf128) {
  IndexBuilder b;
  for (int i = 1; i <= 130; ++i) b.file("f" + std::to_string(i), "", i);
  OpenIndex index(b.build());
  index.reader.read_offsets_table();
  index.reader.read_file_offsets();
  // Numbers and positions part at 128: the 127th file has number 127, but the 128th has 129.
  EXPECT_EQ(index.reader.read_file_line(127, nullptr), "f127 \"\" 127\n");
  EXPECT_EQ(index.reader.read_file_line(129, nullptr), "f128 \"\" 128\n");
  EXPECT_EQ(index.reader.count_files(), 130);
}

TEST(IndexReader, FileLinePath) {
  EXPECT_EQ(file_line_path("docs/a.html \"A page\" 512\n"), "docs/a.html");
  EXPECT_EQ(file_line_path("no quote\n"), "no quote\n");
  EXPECT_EQ(file_line_path("\"x\" 1"), "");
  EXPECT_EQ(file_line_path("q/x\" 99 \"y.txt \"x' 99 'y.txt\" 12\n"), "q/x\" 99 \"y.txt");
}

// What a reading of every section found.
struct ReadCounts {
  size_t stop_words = 0, meta_names = 0, file_lines = 0, properties = 0, records = 0, locations = 0;

  bool operator==(const ReadCounts&) const = default;
  bool within(const ReadCounts& whole) const {
    return stop_words <= whole.stop_words && meta_names <= whole.meta_names && file_lines <= whole.file_lines &&
           properties <= whole.properties && records <= whole.records && locations <= whole.locations;
  }
};

// Every reader on a damaged copy: none may crash, hang or read outside the file.
ReadCounts read_everything(const std::string& bytes, Reading reading = Reading::kBuffered) {
  OpenIndex index(bytes, reading);
  IndexReader& r = index.reader;
  ReadCounts counts;
  r.check_format();
  r.read_stemming_flag();
  r.count_files();
  r.read_offsets_table();
  StopWordTable stop;
  r.read_stop_words(stop);
  counts.stop_words = stop.size();
  MetaNames names;
  r.read_meta_names(names);
  counts.meta_names = names.entries().size();
  r.read_file_offsets();
  for (int n = -1; n <= r.file_offset_count() + 1; ++n) {
    int64_t props = 0;
    if (r.read_file_line(n, &props).empty()) continue;
    ++counts.file_lines;
    if (!find_property(2, props, r.stream()).empty()) ++counts.properties;
  }
  std::string word;
  std::vector<StoredLocation> locations;
  for (int c = 0; c < 256; ++c) {
    if (!r.seek_first_record(static_cast<unsigned char>(c))) continue;
    while (r.read_record_word(word)) {
      ++counts.records;
      r.read_record_locations(locations);
      counts.locations += locations.size();
    }
  }
  return counts;
}

// A name that the search knows but the index lacks finds nothing, even in a
// block whose id 0xFFFF reads as -1.
TEST(IndexReader, ForeignPropertyIdFindsNothing) {
  IndexBuilder b;
  b.file("docs/a.html", "Alpha", 42, {{-1, "junk"}});
  OpenIndex index(b.build());
  IndexReader& r = index.reader;
  r.read_offsets_table();
  r.read_file_offsets();
  int64_t props = 0;
  // The line must be found first, or the empty property below would prove nothing about the block.
  ASSERT_FALSE(r.read_file_line(1, &props).empty());
  EXPECT_EQ(find_property(kForeignMetaId, props, r.stream()), "");
}

// A cut file never yields more than the whole file: no section read from it
// holds more entries than the undamaged one.
TEST(IndexReader, SurvivesEveryTruncation) {
  const std::string bytes = small_index().build();
  const ReadCounts whole = read_everything(bytes);
  EXPECT_EQ(whole.file_lines, 2u);
  EXPECT_GT(whole.locations, 0u);
  for (size_t length = 0; length <= bytes.size(); ++length) {
    const ReadCounts cut = read_everything(bytes.substr(0, length));
    EXPECT_TRUE(cut.within(whole)) << "cut at " << length;
    EXPECT_EQ(read_everything(bytes.substr(0, length), Reading::kInPlace), cut) << "in place, cut at " << length;
  }
}

// A damaged byte costs at most the section it lies in: the sections that the
// offsets line places elsewhere read as in the whole file, and no section
// yields more entries than its bytes could hold (a reader that went round
// in circles or ran past its end would).
TEST(IndexReader, SurvivesDamagedBytes) {
  const std::string bytes = small_index().build();
  const ReadCounts whole = read_everything(bytes);
  OpenIndex undamaged(bytes);
  undamaged.reader.read_offsets_table();
  const OffsetsTable& slots = undamaged.reader.offsets();
  const size_t records = bytes.find("apple:"), stop_words = slots[kStopWordsSlot], file_list = slots[kFileListSlot],
               file_offsets = slots[kFileOffsetsSlot];
  ASSERT_TRUE(records < stop_words && stop_words < file_list && file_list < file_offsets);
  const size_t max_entries = bytes.size();

  const char values[] = {'\0', '\x80', '\xFF', ':', '\n', '#', '9', ' '};
  for (size_t at = 0; at < bytes.size(); at += (at < 2300 && at > 40) ? 7 : 1) {
    for (char v : values) {
      std::string damaged = bytes;
      damaged[at] = v;
      const ReadCounts counts = read_everything(damaged);
      const std::string where = "byte " + std::to_string(static_cast<unsigned char>(v)) + " at " + std::to_string(at);
      EXPECT_EQ(read_everything(damaged, Reading::kInPlace), counts) << "in place, " << where;
      EXPECT_LE(counts.records + counts.stop_words + counts.file_lines + counts.meta_names, max_entries) << where;
      EXPECT_LE(counts.locations * 4, max_entries) << where;
      if (at >= records && at < stop_words) {  // a word record
        EXPECT_EQ(counts.stop_words, whole.stop_words) << where;
        EXPECT_EQ(counts.meta_names, whole.meta_names) << where;
        EXPECT_EQ(counts.file_lines, whole.file_lines) << where;
        EXPECT_EQ(counts.properties, whole.properties) << where;
      } else if (at >= file_list && at < file_offsets) {  // the file list
        EXPECT_EQ(counts.records, whole.records) << where;
        EXPECT_EQ(counts.locations, whole.locations) << where;
        EXPECT_EQ(counts.stop_words, whole.stop_words) << where;
        EXPECT_EQ(counts.meta_names, whole.meta_names) << where;
      }
    }
  }
  // A number that never ends, a record without ':', random bytes after the
  // header: the damaged record ends the reading of its slot, nothing more.
  std::string endless = bytes;
  size_t apple = endless.find("apple:") + 6;
  endless.replace(apple, endless.size() - apple, std::string(5000, '\x81'));
  const ReadCounts endless_counts = read_everything(endless);
  EXPECT_EQ(endless_counts.locations, 0u);
  EXPECT_LE(endless_counts.records, 1u);
  std::string no_colon = bytes;
  no_colon.replace(bytes.find("apple:"), 6, "appleX");
  const ReadCounts no_colon_counts = read_everything(no_colon);
  EXPECT_LT(no_colon_counts.records, whole.records);
  EXPECT_EQ(no_colon_counts.file_lines, whole.file_lines);
  std::string junk = bytes.substr(0, bytes.find("# Stemming"));
  for (int i = 0; i < 4000; ++i) junk.push_back(static_cast<char>((i * 7919 + 13) % 256));
  const ReadCounts junk_counts = read_everything(junk);
  EXPECT_LE(junk_counts.locations * 4, junk.size());
  EXPECT_LE(junk_counts.records + junk_counts.stop_words + junk_counts.file_lines, junk.size());
}

// The offsets line is read field by field up to the first byte that is no
// digit, the bytes next to the digits included; the fields before it are kept.
TEST(IndexReader, OffsetFieldsEndAtTheFirstByteThatIsNoDigit) {
  const std::string bytes = small_index().build();
  const size_t line = bytes.find("\n0000") + 1;
  OpenIndex whole(bytes);
  whole.reader.read_offsets_table();
  const OffsetsTable expected = whole.reader.offsets();
  for (const char bad : {'/', ':', '?', ' ', '\xB0', 'A'}) {
    for (size_t field : {size_t{0}, size_t{1}, size_t{kStopWordsSlot}}) {
      for (size_t digit = 0; digit < static_cast<size_t>(kOffsetDigits); ++digit) {
        std::string damaged = bytes;
        damaged[line + field * kOffsetDigits + digit] = bad;
        OpenIndex index(damaged);
        index.reader.read_offsets_table();
        for (size_t slot = 0; slot < static_cast<size_t>(kOffsetSlots); ++slot)
          ASSERT_EQ(index.reader.offsets()[slot], slot < field ? expected[slot] : 0)
              << "byte " << static_cast<int>(bad) << " in field " << field << " digit " << digit;
      }
    }
  }
}

// The record-by-record walk over the bytes themselves, as the reading rules
// give it, to hold the reader to: the offsets line, then from the slot of
// the word's first byte each record's word up to its ':' (at most
// kMaxStoredWord bytes, no 0x00, before the end of the records and of the
// file), compared, and the rest of the record skipped to its 0x00.
struct Walk {
  const std::string& bytes;
  OffsetsTable offsets{};
  size_t line_at = 0;  // where the offsets line begins

  explicit Walk(const std::string& b) : bytes(b) {
    size_t at = 0;
    while (at < bytes.size() && bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\0') ++at;
      if (at < bytes.size()) ++at;
    }
    line_at = at;
    for (int slot = 0; slot < kOffsetSlots; ++slot) {
      int64_t value = 0;
      for (int digit = 0; digit < kOffsetDigits; ++digit, ++at) {
        if (at >= bytes.size() || bytes[at] < '0' || bytes[at] > '9') return;
        value = value * 10 + (bytes[at] - '0');
      }
      offsets[static_cast<size_t>(slot)] = value;
    }
  }
  int64_t end() const { return offsets[kStopWordsSlot]; }
  int64_t first_record(const std::string& word) const {
    const int slot = word.empty() ? -1 : index_slot(static_cast<unsigned char>(word[0]));
    return slot < 0 ? -1 : offsets[static_cast<size_t>(slot)] > 0 ? offsets[static_cast<size_t>(slot)] : -1;
  }
  // The record's word at *at, *at moved past its ':'; false where the walk stops.
  bool word_at(int64_t* at, std::string& word) const {
    word.clear();
    while (*at < end()) {
      if (*at >= static_cast<int64_t>(bytes.size()) || bytes[static_cast<size_t>(*at)] == '\0') return false;
      const char c = bytes[static_cast<size_t>((*at)++)];
      if (c == ':') return true;
      if (word.size() >= kMaxStoredWord) return false;
      word.push_back(c);
    }
    return false;
  }
  void skip_record(int64_t* at) const {
    while (*at < end() && *at < static_cast<int64_t>(bytes.size()))
      if (bytes[static_cast<size_t>((*at)++)] == '\0') return;
  }
  // Where the word's numbers begin, -1 when the walk does not find it.
  int64_t find(const std::string& word) const {
    int64_t at = first_record(word);
    if (at < 0) return -1;
    std::string stored;
    while (word_at(&at, stored)) {
      const int order = word.compare(stored);
      if (order == 0) return at;
      if (order < 0) return -1;
      skip_record(&at);
      if (at >= end()) return -1;
    }
    return -1;
  }
  // The locations of the record whose numbers begin at offset at.
  std::vector<StoredLocation> locations(int64_t at) const {
    std::vector<StoredLocation> out;
    int32_t fields[4];
    int field = 0;
    auto next = [&](int* c) {
      if (at >= end() || at >= static_cast<int64_t>(bytes.size())) return false;
      *c = static_cast<unsigned char>(bytes[static_cast<size_t>(at++)]);
      return *c != 0;
    };
    while (true) {
      uint32_t value = 0;
      int c;
      do {
        if (!next(&c)) return out;
        value = value * 128u + static_cast<uint32_t>(c & 0x7F);
      } while (c & 0x80);
      if (value != 0) {
        fields[field++] = static_cast<int32_t>(value);
        if (field == 4) {
          out.push_back(StoredLocation{fields[0], fields[1], fields[2], fields[3]});
          field = 0;
        }
      }
      if (!next(&c)) return out;
    }
  }
};

std::vector<std::array<int32_t, 4>> fields_of(const std::vector<StoredLocation>& locations) {
  std::vector<std::array<int32_t, 4>> out;
  for (const StoredLocation& l : locations) out.push_back({l.file_number, l.rank, l.structure, l.meta_id});
  return out;
}

int64_t found_at(IndexReader& r, const std::string& word) {
  if (word.empty() || !r.seek_first_record(static_cast<unsigned char>(word[0]))) return -1;
  return r.find_record(word) ? r.stream().tell() : -1;
}

// The reader finds what the walk finds, where it finds it, and reads the
// same locations there; listing the records of each first byte with
// read_record_word and skip_record_locations meets the walk's words at the
// walk's places and stops where it stops.
void expect_reads_as_walk_by(Reading reading, const std::string& bytes, const std::vector<std::string>& words,
                             std::string what) {
  test::TempDir dir;
  test::write_file(dir.file("i.idx"), bytes);
  IndexReader r;
  ASSERT_TRUE(r.open(dir.file("i.idx")));
  if (reading == Reading::kInPlace) {
    ASSERT_EQ(r.read_in_place(), !bytes.empty());
    what += " in place";
  }
  r.read_offsets_table();
  const Walk walk(bytes);
  ASSERT_EQ(r.offsets(), walk.offsets) << what;
  std::vector<StoredLocation> locations;
  for (const std::string& word : words) {
    const int64_t expected = walk.find(word);
    ASSERT_EQ(found_at(r, word), expected) << word.substr(0, 20) << " " << what;
    if (expected < 0) continue;
    r.read_record_locations(locations);
    ASSERT_EQ(fields_of(locations), fields_of(walk.locations(expected))) << word.substr(0, 20) << " " << what;
  }
  std::string word, stored;
  for (const char first : {'a', 'm', 'w', 'x'}) {
    int64_t at = walk.first_record(std::string(1, first));
    if (at < 0 || !r.seek_first_record(static_cast<unsigned char>(first))) continue;
    while (true) {
      const bool more = walk.word_at(&at, stored);
      ASSERT_EQ(r.read_record_word(word), more) << "listing " << first << " at " << at << " " << what;
      if (!more) break;
      ASSERT_EQ(word, stored) << what;
      ASSERT_EQ(r.stream().tell(), at) << what;
      walk.skip_record(&at);
      r.skip_record_locations();
      ASSERT_EQ(r.stream().tell(), at) << what;
      if (at >= walk.end()) break;
    }
  }
  // Looked up again, from wherever the stream is, each word is where the
  // first walk found it (the reader keeps what its walks found).
  for (auto word = words.rbegin(); word != words.rend(); ++word) {
    const int64_t expected = walk.find(*word);
    ASSERT_EQ(found_at(r, *word), expected) << word->substr(0, 20) << " again " << what;
    if (expected < 0) continue;
    r.read_record_locations(locations);
    ASSERT_EQ(fields_of(locations), fields_of(walk.locations(expected))) << word->substr(0, 20) << " again " << what;
  }
}

// Read through the buffer and in place alike.
void expect_reads_as_walk(const std::string& bytes, const std::vector<std::string>& words, const std::string& what) {
  for (const Reading reading : kBothReadings) expect_reads_as_walk_by(reading, bytes, words, what);
}

// A reader opened anew on a file written anew walks the new records, not
// to where the old ones were.
TEST(IndexReader, WhatWalksFoundGoesWithTheOffsetsLine) {
  IndexBuilder before = small_index(), after = small_index();
  after.records.insert(after.records.begin(), test::BuiltRecord{"aardvark", {{2, 5, 1, 1}}});
  test::TempDir dir;
  test::write_file(dir.file("i.idx"), before.build());
  IndexReader r;
  ASSERT_TRUE(r.open(dir.file("i.idx")));
  r.read_offsets_table();
  const int64_t apple_before = found_at(r, "apple");
  ASSERT_GT(apple_before, 0);
  EXPECT_EQ(found_at(r, "aardvark"), -1);
  const std::string bytes = after.build();
  test::write_file(dir.file("i.idx"), bytes);
  ASSERT_TRUE(r.open(dir.file("i.idx")));
  r.read_offsets_table();
  EXPECT_EQ(found_at(r, "apple"), Walk(bytes).find("apple"));
  EXPECT_NE(found_at(r, "apple"), apple_before);
  EXPECT_EQ(found_at(r, "aardvark"), Walk(bytes).find("aardvark"));
  std::vector<StoredLocation> locations;
  r.read_record_locations(locations);
  ASSERT_EQ(locations.size(), 1u);
  EXPECT_EQ(locations[0].rank, 5);
}

// The file offsets are read a window at a time: a field that the end of the
// first window cuts, at every place in it, still reads whole.
TEST(IndexReader, FileOffsetsReadWholeAcrossTheWindowEnd) {
  constexpr int kFiles = 2100;  // their offsets go from below 64 KiB to past it
  std::set<int64_t> cuts;
  for (size_t pad = 0; pad < static_cast<size_t>(kOffsetDigits); ++pad) {
    IndexBuilder b;
    b.word("a", {{1, 1, 1, 1}});
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) paths.push_back("d/f" + std::to_string(i) + (i == 0 ? std::string(pad, 'p') : ""));
    for (const std::string& path : paths) b.file(path, "T", 1);
    const std::string bytes = b.build();
    const int64_t section = Walk(bytes).offsets[kFileOffsetsSlot];
    const int64_t window_end = int64_t{ByteReader::kDefaultBuffer};
    ASSERT_LT(section, window_end);
    ASSERT_GT(section + kOffsetDigits * kFiles, window_end);
    cuts.insert((window_end - section) % kOffsetDigits);
    OpenIndex index(bytes);
    ASSERT_TRUE(index.reader.check_format());
    index.reader.read_offsets_table();
    index.reader.read_file_offsets();
    ASSERT_EQ(index.reader.file_offset_count(), kFiles);
    for (int i = 0; i < kFiles; ++i)
      ASSERT_EQ(index.reader.file_offset(i), static_cast<int64_t>(bytes.find(paths[i] + " \"T\"")))
          << "pad " << pad << ", file " << i;
  }
  EXPECT_EQ(cuts.size(), static_cast<size_t>(kOffsetDigits));
}

// A file's offset is known only while every field before it is whole digits,
// so reading the table at the asked fields alone (in any order, one or many
// at a time) must find what reading it whole finds, on damaged tables too.
TEST(IndexReader, FileOffsetsReadWhereAskedAsTheWholeTableReads) {
  constexpr int kFiles = 4500;  // the table crosses a 64 KiB read window
  IndexBuilder b;
  b.word("a", {{1, 1, 1, 1}});
  for (int i = 0; i < kFiles; ++i) b.file("d/f" + std::to_string(i), "T", 1);
  const std::string sound = b.build();
  const Walk walk(sound);
  const size_t table = static_cast<size_t>(walk.offsets[kFileOffsetsSlot]);
  auto changed = [&](size_t field, size_t byte, char c) {
    std::string bytes = sound;
    bytes[table + field * kOffsetDigits + byte] = c;
    return bytes;
  };
  auto zeroed = [&](size_t field) {
    std::string bytes = sound;
    bytes.replace(table + field * kOffsetDigits, kOffsetDigits, std::string(kOffsetDigits, '0'));
    return bytes;
  };
  auto moved = [&](int64_t to) {
    OffsetsTable offsets = walk.offsets;
    offsets[kFileOffsetsSlot] = to;
    std::string bytes = sound;
    bytes.replace(walk.line_at, kOffsetsLineLength - 1, format_offsets(offsets));
    return bytes;
  };
  const struct {
    const char* what;
    std::string bytes;
    int count;
  } cases[] = {
      {"sound", sound, kFiles},
      {"a letter in a field", changed(3, 5, 'x'), 3},
      {"an LF at a field's start", changed(100, 0, '\n'), 100},
      {"a blank past the first window", changed(4200, 15, ' '), 4200},
      {"a field of zeros", zeroed(10), kFiles},
      {"the file cut inside a field", sound.substr(0, table + 4321 * kOffsetDigits + 7), 4321},
      {"the file cut after a field", sound.substr(0, table + 17 * kOffsetDigits), 17},
      {"the table's slot three bytes late", moved(static_cast<int64_t>(table) + 3), kFiles - 1},
      {"the table's slot past the end", moved(static_cast<int64_t>(sound.size()) + 10), 0},
      {"the table's slot in the meta names", moved(walk.offsets[kMetaNamesSlot]), 0},
      {"no table", moved(0), 0},
  };
  std::mt19937 random(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenIndex whole(c.bytes), one_by_one(c.bytes), sparse(c.bytes), dense(c.bytes), counted(c.bytes), checked(c.bytes);
    for (IndexReader* r :
         {&whole.reader, &one_by_one.reader, &sparse.reader, &dense.reader, &counted.reader, &checked.reader}) {
      r->read_offsets_table();
      r->read_file_offsets();
    }
    const std::vector<int64_t> expected = whole.reader.all_file_offsets();
    ASSERT_EQ(static_cast<int>(expected.size()), c.count);
    EXPECT_EQ(counted.reader.file_offset_count(), c.count);
    EXPECT_EQ(counted.reader.has_file_offsets(), c.count > 0);
    EXPECT_EQ(checked.reader.checked_file_offset_count(), c.count);
    auto offset_at = [&expected](int64_t p) {
      return p >= 0 && p < static_cast<int64_t>(expected.size()) ? expected[static_cast<size_t>(p)] : 0;
    };
    // One at a time, from the last down, so that each asks past what is known.
    EXPECT_EQ(one_by_one.reader.has_file_offsets(), c.count > 0);
    for (int64_t p = kFiles + 1; p >= -1; --p)
      ASSERT_EQ(one_by_one.reader.file_offset(static_cast<int>(p)), offset_at(p)) << "position " << p;
    // Few lookups expected: each field read where it lies. Many: the fields
    // decoded at once, in two stretches, the second going on from the first.
    sparse.reader.expect_file_offsets(kFiles + 1, 1);
    dense.reader.expect_file_offsets(kFiles / 3, kFiles);
    dense.reader.expect_file_offsets(kFiles - 2, kFiles);
    std::vector<int> positions;
    for (int p = -1; p <= kFiles + 1; ++p) positions.push_back(p);
    std::shuffle(positions.begin(), positions.end(), random);
    for (int p : positions) {
      ASSERT_EQ(sparse.reader.file_offset(p), offset_at(p)) << "position " << p;
      ASSERT_EQ(dense.reader.file_offset(p), offset_at(p)) << "position " << p;
    }
    // The file lines go by the same offsets.
    for (int number : {1, 4, 11, 101, 4201, 4322, 4500})
      EXPECT_EQ(sparse.reader.read_file_line(number, nullptr),
                whole.reader.read_file_line_at(offset_at(file_number_position(number) - 1), nullptr))
          << "file " << number;
  }
}

// Words w00000, w00002, ... w05998 with up to 40 locations each, whose records
// span several read windows, and two x words of the longest readable length
// and one more.
IndexBuilder many_words() {
  IndexBuilder b;
  for (int i = 0; i < 3000; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "w%05d", i * 2);
    std::vector<test::BuiltLocation> locations;
    for (int f = 1; f <= 1 + i % 40; ++f) locations.push_back({f, 3 + i % 100, 9, 1});  // no multiple of 128
    b.word(word, locations);
  }
  b.word("x" + std::string(kMaxStoredWord - 1, 'a'), {{1, 1, 1, 1}});
  b.word("x" + std::string(kMaxStoredWord, 'b'), {{1, 1, 1, 1}});
  return b;
}

// Stored words, absent words between, before and after them, and the long ones.
std::vector<std::string> words_to_find() {
  std::vector<std::string> words = {"w", "w99999", "x" + std::string(kMaxStoredWord - 1, 'a'),
                                    "x" + std::string(kMaxStoredWord, 'b'), "y"};
  for (int i = 0; i < 6000; i += 2) {
    char word[16];
    std::snprintf(word, sizeof word, "w%05d", i);
    words.push_back(word);
    words.push_back(std::string(word) + "x");
  }
  return words;
}

// In a sound file find_record finds what the walk finds: across window ends,
// at the longest words, and present or absent; the records read back whole.
TEST(IndexReader, FindRecordFindsWhatTheWalkFinds) {
  const std::string bytes = many_words().build();
  ASSERT_GT(Walk(bytes).end(), 4 * int64_t{ByteReader::kDefaultBuffer});
  expect_reads_as_walk(bytes, words_to_find(), "sound");
  OpenIndex index(bytes);
  index.reader.read_offsets_table();
  std::vector<StoredLocation> locations;
  for (int i = 0; i < 3000; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "w%05d", i * 2);
    ASSERT_GT(found_at(index.reader, word), 0) << word;
    index.reader.read_record_locations(locations);
    ASSERT_EQ(locations.size(), static_cast<size_t>(1 + i % 40)) << word;
    EXPECT_EQ(locations.back().file_number, 1 + i % 40) << word;
    EXPECT_EQ(locations.back().rank, 3 + i % 100) << word;
    EXPECT_EQ(locations.back().meta_id, 1) << word;
  }
  // More long words than the reader keeps walks for: it forgets them and
  // walks again.
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(found_at(index.reader, "w" + std::string(900, static_cast<char>('a' + i % 26)) + std::to_string(i)), -1);
  const Walk walk(bytes);
  for (int i = 0; i < 3000; i += 7) {
    char word[16];
    std::snprintf(word, sizeof word, "w%05d", i * 2);
    ASSERT_EQ(found_at(index.reader, word), walk.find(word)) << word;
  }

  // Every byte of a small index damaged in turn.
  const std::string small = small_index().build();
  const char values[] = {'\0', '\x80', ':', 'a', 'z'};
  for (size_t at = small.find("apple:") - 20; at < small.find("the a"); ++at) {
    for (char v : values) {
      std::string damaged = small;
      damaged[at] = v;
      expect_reads_as_walk(damaged, {"apple", "appl", "apples", "beta", "pie", "b"},
                           "damaged at " + std::to_string(at));
    }
  }
}

// An index cut short by another process while a reader reads it in place
// (a server's reader, between its searches) reads as a damaged file: the
// words past the cut are not found, what came before is, and nothing
// crashes, in the reader's thread or another's.
TEST(IndexReader, IndexCutWhileReadInPlaceReadsAsDamaged) {
  const std::string bytes = many_words().build();
  const int64_t cut = Walk(bytes).find("w03000") - 7;  // where its record begins
  ASSERT_GT(cut, 3 * int64_t{ByteReader::kDefaultBuffer});
  auto read_cut = [&](Reading reading) {
    OpenIndex index(bytes, reading);
    IndexReader& r = index.reader;
    r.read_offsets_table();
    ASSERT_GT(found_at(r, "w02000"), 0);
    ASSERT_EQ(::truncate(index.dir.file("i.idx").c_str(), cut), 0);
    std::vector<StoredLocation> locations;
    for (const char* word : {"w05000", "w03000", "w04000", "x", "w02998"}) {
      EXPECT_EQ(found_at(r, word) > 0, std::string(word) == "w02998") << word;
      r.read_record_locations(locations);
    }
    ASSERT_GT(found_at(r, "w01000"), 0);
    r.read_record_locations(locations);
    EXPECT_EQ(locations.size(), static_cast<size_t>(1 + 500 % 40));
  };
  for (const Reading reading : kBothReadings) read_cut(reading);
  std::thread other([&] { read_cut(Reading::kInPlace); });
  other.join();
}

// Random indexes, sound, damaged and cut in random places: the reader reads
// as the walk does. Words of shared prefixes, the longest readable ones and
// one byte more, numbers of one to five 7-bit groups and zeros; damage by
// single bytes, by stretches of bytes, by a first-record slot moved into a record, and by
// cutting the file short.
TEST(IndexReader, ReadsRandomDamagedIndexesAsTheWalkDoes) {
  std::mt19937 rng(13);
  auto below = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  // Bytes below and above ':' and past 0x7F; ':' itself is no word's.
  const std::string letters = "aamwx09\xE9:";
  for (int round = 0; round < 40; ++round) {
    std::set<std::string> chosen;
    while (chosen.size() < 1500) {
      const size_t length = below(50) == 0 ? kMaxStoredWord - 1 + below(3) : 1 + below(8);
      std::string word(1, "amwx"[below(4)]);
      while (word.size() < length) word.push_back(letters[below(letters.size() - 1)]);
      chosen.insert(word);
    }
    IndexBuilder b;
    for (const std::string& word : chosen) {
      std::vector<test::BuiltLocation> locations(below(30));
      for (test::BuiltLocation& l : locations) {
        const int32_t sizes[] = {1, 127, 128, 16383, 1 << 20, 1 << 30};
        l = {static_cast<int32_t>(below(3000)), static_cast<int32_t>(below(static_cast<size_t>(sizes[below(6)]))),
             static_cast<int32_t>(below(128)), static_cast<int32_t>(below(4))};
        // A number whose last 7-bit group is 0 writes a 0x00 byte, which ends
        // the record early: such numbers are left to the damaged rounds.
        if (round % 5 == 0)
          for (int32_t* n : {&l.file_number, &l.rank, &l.structure, &l.meta_id}) *n += *n && *n % 128 == 0;
      }
      b.word(word, locations);
    }
    const std::string sound = b.build();
    std::vector<std::string> words(chosen.begin(), chosen.end());
    std::vector<std::string> queries;
    for (size_t i = 0; i < 150; ++i) {
      std::string word = words[below(words.size())];
      const size_t how = below(4);
      if (how == 1) word.pop_back();
      if (how == 2) word.push_back('a');
      if (how == 3) word += std::string(kMaxStoredWord, 'w');
      if (!word.empty()) queries.push_back(word);
    }
    const Walk walk(sound);
    const size_t records = static_cast<size_t>(walk.first_record("a")), end = static_cast<size_t>(walk.end());
    ASSERT_GT(records, 0u);
    std::string damaged = sound;
    switch (round % 5) {
      case 0:
        break;
      case 1:
      case 2:
        for (size_t n = 1 + below(4); n > 0; --n) {
          const char values[] = {'\0', '\x80', ':', 'a', 'w', '\xFF', static_cast<char>(rng())};
          damaged[records + below(end - records)] = values[below(7)];
        }
        break;
      case 3: {
        const size_t at = records + below(end - records);
        damaged.replace(at, 40, 40, "\0:w\xFF"[below(4)]);
        if (below(2)) {
          char field[32];
          std::snprintf(field, sizeof field, "%016zu", records + below(end - records));
          damaged.replace(walk.line_at + static_cast<size_t>(index_slot('w')) * kOffsetDigits, kOffsetDigits, field);
        }
        break;
      }
      case 4:
        damaged.resize(records + below(end - records + 100));
        break;
    }
    expect_reads_as_walk(damaged, queries, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace kwest
