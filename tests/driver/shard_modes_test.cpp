// The halves of a sharded build: the walk listed, stretches of it parsed into
// shard files, and their join, which must write the index file of one index
// run byte for byte (but for the date), and refuse shards that are not its
// own or are damaged, leaving the index file as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace kwest {
namespace {

using test::read_file;
using test::run_program;
using test::TempDir;
using test::write_file;

std::string without_date(const std::string& text) {
  return std::regex_replace(text, std::regex("# Indexed on: [^\n]*\n"), "# Indexed on: T\n");
}

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnvironment() { ::unsetenv(name_); }

 private:
  const char* name_;
};

// The identity of an index's stored text, random for each run, masked.
std::string without_text_identity(const std::string& text) {
  return std::regex_replace(text, std::regex("\\(stored-text:[0-9a-f]{32}\\)"), "(stored-text:)");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Pages with words in every file (very common), emphasis that differs from
// file to file, meta names and properties, and words of their own.
void write_collection(const TempDir& dir, int files) {
  for (int i = 0; i < files; ++i) {
    std::string page = "<html><head><title>Page " + std::to_string(i % 7) + "</title>";
    page += "<meta name=\"author\" content=\"writer" + std::to_string(i % 3) + "\"></head><body>";
    if (i % 2 == 0) page += "<b>bold" + std::to_string(i % 5) + "</b> ";
    page += "common everywhere bold" + std::to_string(i % 5) + " word" + std::to_string(i) + " shared" +
            std::to_string(i / 10);
    for (int k = 0; k < 40; ++k) page += " w" + std::to_string((i * 40 + k) % 1500);
    page += "</body></html>\n";
    write_file(dir.file("t/" + std::to_string(i / 20) + "/p" + std::to_string(i) + ".html"), page);
  }
  write_file(dir.file("t/notes.txt"), "common plain text shared1\n");
  write_file(dir.file("site.conf"), "MetaNames author\nPropertyNames author\n");
  write_file(dir.file("limit.conf"), "IgnoreLimit 60 20\n");
}

struct Halves {
  const TempDir& dir;
  std::vector<std::string> config{"-c", "site.conf", "-c", "limit.conf"};

  test::ProcessResult kwestix(std::vector<std::string> args) const {
    std::vector<std::string> argv{KWESTIX_PATH};
    argv.insert(argv.end(), config.begin(), config.end());
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, dir.path());
  }
  std::string one_run(const std::string& root) const {
    std::filesystem::create_directories(dir.file("one"));
    const auto run = kwestix({"-i", root, "-f", "one/index.kwestix", "-v", "0"});
    EXPECT_EQ(run.status, 0) << run.err;
    return without_date(read_file(dir.file("one/index.kwestix")));
  }
  // Cuts the walk into `count` stretches of like size and parses each into a shard file.
  std::vector<std::string> shards(const std::string& root, size_t count) const {
    const auto walk = kwestix({"--list-walk", root});
    EXPECT_EQ(walk.status, 0) << walk.err;
    const std::vector<std::string> lines = lines_of(walk.out);
    std::vector<std::string> shards;
    for (size_t k = 0; k < count; ++k) {
      std::string list;
      for (size_t i = k * lines.size() / count; i < (k + 1) * lines.size() / count; ++i) list += lines[i] + "\n";
      const std::string name = "shard-" + std::to_string(k);
      write_file(dir.file(name + ".list"), list);
      const auto run = kwestix({"--files-from", name + ".list", "--shard", name, "-v", "0"});
      EXPECT_EQ(run.status, 0) << run.err;
      shards.push_back(name);
    }
    return shards;
  }
  test::ProcessResult join(const std::vector<std::string>& shards) const {
    std::filesystem::create_directories(dir.file("joined"));
    std::vector<std::string> args{"-f", "joined/index.kwestix", "-v", "0", "--join"};
    args.insert(args.end(), shards.begin(), shards.end());
    return kwestix(args);
  }
};

TEST(ShardModes, JoinOfShardsIsOneIndexRun) {
  TempDir dir;
  write_collection(dir, 120);
  Halves halves{dir};
  const std::string one = halves.one_run("t");
  ASSERT_NE(one.find("common"), std::string::npos);
  TempDir scratch;
  ScopedEnvironment tmpdir("TMPDIR", scratch.path());
  // One shard; a few; more than the join reads side by side at once (joined
  // in tiers first); and shards whose own words went out to spill files.
  for (size_t count : {size_t{1}, size_t{3}, size_t{40}}) {
    for (const char* memory : {"", "2000"}) {
      ScopedEnvironment limit("KWEST_WORD_MEMORY", memory);
      const std::vector<std::string> shards = halves.shards("t", count);
      const auto run = halves.join(shards);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(without_date(read_file(dir.file("joined/index.kwestix"))), one)
          << count << " shards, memory " << memory;
      for (const std::string& shard : shards) EXPECT_TRUE(test::file_exists(dir.file(shard))) << shard;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST(ShardModes, JoinCarriesTheShardsStoredTextAndRefusesUnknownParts) {
  TempDir dir;
  write_collection(dir, 60);
  write_file(dir.file("text.conf"), "TextMode unicode\nStoreText yes\n");
  Halves halves{dir, {"-c", "site.conf", "-c", "limit.conf", "-c", "text.conf"}};
  const std::string one = halves.one_run("t");
  ASSERT_NE(one.find("(stored-text:"), std::string::npos);
  const std::string one_text = read_file(dir.file("one/index.kwestix.text"));
  // Shards whose words went out to spill files keep their text in file order all the same.
  ScopedEnvironment limit("KWEST_WORD_MEMORY", "2000");
  const std::vector<std::string> shards = halves.shards("t", 3);
  for (const std::string& shard : shards) EXPECT_TRUE(test::file_exists(dir.file(shard + ".text"))) << shard;
  const auto run = halves.join(shards);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string joined = read_file(dir.file("joined/index.kwestix"));
  EXPECT_EQ(without_text_identity(without_date(joined)), without_text_identity(one));
  // The text: its own identity, the one the index names, then the run's records.
  const std::string text = read_file(dir.file("joined/index.kwestix.text"));
  const size_t head = std::string("KwestText 1\n").size() + 33;
  ASSERT_GT(text.size(), head);
  EXPECT_NE(joined.find("(stored-text:" + text.substr(head - 33, 32) + ")"), std::string::npos);
  EXPECT_NE(text.substr(head - 33, 32), one_text.substr(head - 33, 32));
  EXPECT_EQ(text.substr(head), one_text.substr(head));

  // A part that the join does not know is refused, the index left as it was.
  std::string bytes = read_file(dir.file(shards[1]));
  const size_t at = bytes.rfind("stored-text");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 10] = 'z';
  write_file(dir.file(shards[1]), bytes);
  const auto refused = halves.join(shards);
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("holds a part this program cannot join: \"stored-texz\""), std::string::npos)
      << refused.err;
  EXPECT_EQ(read_file(dir.file("joined/index.kwestix")), joined);
}

TEST(ShardModes, OddNamesTravelThroughTheList) {
  TempDir dir;
  write_file(dir.file("site.conf"), "\n");
  write_file(dir.file("limit.conf"), "\n");
  write_file(dir.file("t/back\\slash.txt"), "backslash words\n");
  write_file(dir.file("t/tab\there.txt"), "tab words\n");
  write_file(dir.file("t/cr\rhere.txt"), "carriage words\n");
  write_file(dir.file("t/\xff raw.txt"), "raw words\n");
  Halves halves{dir};
  const auto walk = halves.kwestix({"--list-walk", "t"});
  ASSERT_EQ(walk.status, 0) << walk.err;
  EXPECT_EQ(walk.out, "t/back\\\\slash.txt\nt/cr\\x0Dhere.txt\nt/tab\\x09here.txt\nt/\xff raw.txt\n");
  const auto run = halves.join(halves.shards("t", 2));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(without_date(read_file(dir.file("joined/index.kwestix"))), halves.one_run("t"));

  write_file(dir.file("bad.list"), "t/tab\\x0\n");
  const auto bad = halves.kwestix({"--files-from", "bad.list", "--shard", "bad", "-v", "0"});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("is damaged at line 1"), std::string::npos) << bad.err;
  EXPECT_FALSE(test::file_exists(dir.file("bad")));
}

TEST(ShardModes, JoinRefusesShardsNotItsOwnAndDamagedOnes) {
  TempDir dir;
  write_collection(dir, 30);
  Halves halves{dir};
  const std::vector<std::string> shards = halves.shards("t", 2);
  ASSERT_EQ(halves.join(shards).status, 0);
  const std::string good = read_file(dir.file("joined/index.kwestix"));

  // Another configuration: the same files, other settings.
  Halves other{dir, {"-c", "site.conf"}};
  const auto foreign = other.join(shards);
  EXPECT_NE(foreign.status, 0);
  EXPECT_NE(foreign.err.find("with other configuration files"), std::string::npos) << foreign.err;

  // Damaged shards: cut short, bytes changed in the words and in the tail, no shard at all.
  const std::string bytes = read_file(dir.file(shards[1]));
  std::vector<std::string> damaged{bytes.substr(0, bytes.size() / 2), bytes.substr(0, bytes.size() - 3),
                                   "not a shard file at all\n", ""};
  for (size_t at : {size_t{20}, size_t{60}, bytes.size() / 2, bytes.size() - 40, bytes.size() - 12}) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x5A);
    damaged.push_back(changed);
  }
  for (size_t i = 0; i < damaged.size(); ++i) {
    write_file(dir.file(shards[1]), damaged[i]);
    const auto run = halves.join(shards);
    // A change can leave a shard that reads well (a word's letters); every
    // other one is refused, and none crashes or replaces the index wrongly.
    EXPECT_TRUE(run.status == 0 || run.status == 255) << i << ": " << run.status << run.err;
    if (run.status != 0) {
      EXPECT_NE(run.err.find("Couldn't read the shard file"), std::string::npos) << i << ": " << run.err;
      EXPECT_EQ(read_file(dir.file("joined/index.kwestix")), good) << i;
    }
    write_file(dir.file("joined/index.kwestix"), good);
  }
}

}  // namespace
}  // namespace kwest
