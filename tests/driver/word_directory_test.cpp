// An index run with WordDirectory yes keeps a directory of where some of its
// word records begin beside the index; searches start their walks there and
// answer exactly as without it, whatever state the directory is in.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support.h"

namespace kwest {
namespace {

using test::read_file;
using test::run_program;
using test::TempDir;
using test::write_file;

// Enough words of a few first bytes that each byte's records take many
// times the stretch between two samples: the directory then holds samples
// in the middle of every group.
void write_collection(const TempDir& dir) {
  for (int i = 0; i < 120; ++i) {
    std::string page = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>common";
    for (int k = 0; k < 200; ++k) {
      const std::string n = std::to_string(i * 200 + k);
      page += " " + std::string(k % 3 == 0 ? "alpha" : k % 3 == 1 ? "theta" : "t") + n;
      if (k % 20 == 0) page += " shared" + std::to_string((i * 200 + k) % 97);
    }
    page += "</body></html>\n";
    write_file(dir.file("t/p" + std::to_string(i) + ".html"), page);
  }
  write_file(dir.file("plain.conf"), "IgnoreLimit 80 50\n");
  write_file(dir.file("directory.conf"), "IgnoreLimit 80 50\nWordDirectory yes\n");
}

void index_with(const TempDir& dir, const std::string& config, const std::string& index) {
  const auto run = run_program({KWESTIX_PATH, "-c", config, "-i", "t", "-f", index, "-v", "0"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
}

// The answer without its header lines (the index's name and date differ).
std::string answer(const TempDir& dir, const std::string& index, const std::vector<std::string>& query) {
  std::vector<std::string> argv = {KWESTIX_PATH, "-w"};
  argv.insert(argv.end(), query.begin(), query.end());
  argv.insert(argv.end(), {"-f", index});
  const auto run = run_program(argv, dir.path());
  return std::to_string(run.status) + "\n" + std::regex_replace(run.out, std::regex("(^|\n)#[^\n]*"), "");
}

// Words at the start, the middle and the end of each first byte's records,
// words between samples, before the first and after the last, absent ones,
// prefixes and the operators.
const std::vector<std::vector<std::string>> kQueries = {
    {"alpha0"},
    {"alpha11998"},
    {"alpha23998"},
    {"alpha5"},
    {"alpha99999"},
    {"theta12001"},
    {"theta23999"},
    {"t23997"},
    {"t12002"},
    {"t0"},
    {"a"},
    {"zzz"},
    {"thetb"},
    {"alpha1234*"},
    {"t2399*"},
    {"shared5"},
    {"common"},
    {"theta1*", "and", "shared1*"},
    {"(", "alpha600", "or", "theta601", "or", "t8002", ")", "not", "shared3"},
};

void expect_same_answers(const TempDir& dir, const std::string& index, const std::string& plain,
                         const std::string& what) {
  for (const auto& query : kQueries)
    EXPECT_EQ(answer(dir, index, query), answer(dir, plain, query)) << query.front() << ", " << what;
}

TEST(WordDirectory, SearchesAnswerAsWithoutIt) {
  TempDir dir;
  write_collection(dir);
  index_with(dir, "plain.conf", "plain.idx");
  index_with(dir, "directory.conf", "dir.idx");
  EXPECT_FALSE(std::filesystem::exists(dir.file("plain.idx.words")));
  ASSERT_TRUE(std::filesystem::exists(dir.file("dir.idx.words")));
  // Samples in the middle of the groups, not only at their starts.
  EXPECT_GT(std::filesystem::file_size(dir.file("dir.idx.words")), 200u);
  for (const auto& [word, file] :
       {std::pair{"alpha11998", "p59.html"}, {"theta23999", "p119.html"}, {"t12002", "p60.html"}})
    ASSERT_NE(answer(dir, "dir.idx", {word}).find(file), std::string::npos) << word;
  expect_same_answers(dir, "dir.idx", "plain.idx", "with its directory");
}

// The samples of a directory file, to damage them one way or another.
struct Sample {
  uint64_t offset;
  std::string word;
};

std::vector<Sample> read_samples(const std::string& bytes, size_t& head) {
  head = bytes.find('\n', bytes.find('\n') + 1) + 1;
  std::vector<Sample> samples;
  for (size_t at = head; at + 16 < bytes.size();) {
    uint64_t offset = 0;
    for (int i = 7; i >= 0; --i) offset = offset << 8 | static_cast<unsigned char>(bytes[at + i]);
    const size_t length = static_cast<unsigned char>(bytes[at + 8]) | static_cast<unsigned char>(bytes[at + 9]) << 8;
    samples.push_back({offset, bytes.substr(at + 10, length)});
    at += 10 + length;
  }
  return samples;
}

std::string write_samples(const std::string& bytes, size_t head, const std::vector<Sample>& samples) {
  std::string out = bytes.substr(0, head);
  for (const Sample& s : samples) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(s.offset >> (8 * i)));
    out.push_back(static_cast<char>(s.word.size()));
    out.push_back(static_cast<char>(s.word.size() >> 8));
    out += s.word;
  }
  return out + bytes.substr(bytes.size() - 16);
}

TEST(WordDirectory, DamagedOrForeignDirectoriesChangeNoAnswer) {
  TempDir dir;
  write_collection(dir);
  index_with(dir, "plain.conf", "plain.idx");
  index_with(dir, "directory.conf", "dir.idx");
  index_with(dir, "directory.conf", "other.idx");
  const std::string good = read_file(dir.file("dir.idx.words"));
  size_t head = 0;
  const std::vector<Sample> samples = read_samples(good, head);
  ASSERT_GT(samples.size(), 6u);

  std::vector<Sample> moved = samples, shifted = samples, renamed = samples;
  for (Sample& s : moved) s.offset += 1;  // into the middle of records
  for (size_t i = 0; i + 1 < shifted.size(); ++i) shifted[i].offset = samples[i + 1].offset - 1;
  for (Sample& s : renamed) s.word.back() = static_cast<char>(s.word.back() == '9' ? '0' : s.word.back() + 1);
  std::string flipped = good;
  for (size_t at = head; at < flipped.size() - 16; at += 7) flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"another run's directory", read_file(dir.file("other.idx.words"))},
      {"cut short", good.substr(0, good.size() / 2)},
      {"empty", ""},
      {"offsets one byte on", write_samples(good, head, moved)},
      {"offsets just before the next sample", write_samples(good, head, shifted)},
      {"words that are not the records'", write_samples(good, head, renamed)},
      {"bytes flipped", flipped},
  };
  for (const auto& [what, bytes] : cases) {
    write_file(dir.file("dir.idx.words"), bytes);
    expect_same_answers(dir, "dir.idx", "plain.idx", what);
  }
  std::filesystem::remove(dir.file("dir.idx.words"));
  expect_same_answers(dir, "dir.idx", "plain.idx", "no directory");
}

// A merge writes no directory, and its index names none of its inputs'.
TEST(WordDirectory, AMergedIndexNamesNoDirectory) {
  TempDir dir;
  write_collection(dir);
  index_with(dir, "directory.conf", "a.idx");
  index_with(dir, "directory.conf", "b.idx");
  index_with(dir, "plain.conf", "c.idx");
  index_with(dir, "plain.conf", "d.idx");
  for (const auto& [inputs, out] : {std::pair{std::vector<std::string>{"a.idx", "b.idx"}, "ab.idx"},
                                    std::pair{std::vector<std::string>{"c.idx", "d.idx"}, "cd.idx"}}) {
    std::vector<std::string> argv = {KWESTIX_PATH, "-M"};
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    argv.push_back(out);
    const auto run = run_program(argv, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("ab.idx.words")));
  // The directory of an input put beside the merged index is not taken for it.
  std::filesystem::copy_file(dir.file("a.idx.words"), dir.file("ab.idx.words"));
  const std::string merged = read_file(dir.file("ab.idx"));
  EXPECT_EQ(merged.find("(word-directory:" + read_file(dir.file("a.idx.words")).substr(13, 32)), std::string::npos);
  expect_same_answers(dir, "ab.idx", "cd.idx", "merged");
}

}  // namespace
}  // namespace kwest
