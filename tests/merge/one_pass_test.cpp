// The one-pass merge of k inputs against the merge of the same inputs two at
// a time through intermediate files (the result so far with the next input),
// for k = 2 to 8 generated inputs whose paths overlap and whose meta names,
// properties and stop words differ: the merged index and the progress must be
// the same bytes, the date line aside.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "config/settings.h"
#include "core/word_order.h"
#include "index/store.h"
#include "index_fixture.h"
#include "merge/merge.h"
#include "support.h"

namespace kwest::test {
namespace {

constexpr int kPathPool = 260;  // inputs draw their paths from it, so they overlap
constexpr int kWordPool = 400;
const char* const kMetaPool[] = {"author", "title", "subject", "keywords", "date", "lang"};

// The tables and progress output of one merge.
struct MergeState {
  Settings settings;
  MetaNames meta_names;
  StopWordTable stop_words;
  StringOutput out;
  MergeContext context() { return MergeContext{settings, meta_names, stop_words, out}; }
};

int pick(std::mt19937& random, int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

// A storable rank: above 0 and no multiple of 128.
int rank(std::mt19937& random) {
  int r = pick(random, 1, 6000);
  return r % 128 == 0 ? r + 1 : r;
}

void add_stop_words(std::mt19937& random, FixtureIndex& index) {
  for (int w = 0; w < 4; ++w) index.stop_words += "stop" + std::to_string(pick(random, 0, 12)) + " ";
}

// How the generated inputs of one case are made.
struct Shape {
  int path_pool = kPathPool;  // inputs draw their paths from it, so they overlap
  bool all_paths = false;     // every input lists the whole pool (in an order of its own)
  int meta_pool = 6;          // meta names an input picks from
  int most_metas = 4;         // meta names an input declares, at most
  int empty_every = 0;        // of each group of this many inputs the first is empty, the next holds only stop words
};

// An input of its own meta names (some of them properties), files (some past
// the 127th, so numbers skip 128), properties, stop words and records.
FixtureIndex generated_input(std::mt19937& random, const WordOrder& order, const Shape& shape, size_t number) {
  FixtureIndex index;
  index.stemming = pick(random, 0, 4) != 0;
  const size_t place = shape.empty_every == 0 ? 2 : number % static_cast<size_t>(shape.empty_every);
  if (place == 0) return index;
  if (place == 1) {
    add_stop_words(random, index);
    return index;
  }

  std::vector<std::string> metas;
  for (int m = 0; m < shape.meta_pool; ++m) metas.push_back(m < 6 ? kMetaPool[m] : "meta" + std::to_string(m));
  std::shuffle(metas.begin(), metas.end(), random);
  metas.resize(static_cast<size_t>(pick(random, 0, shape.most_metas)));
  std::vector<int> meta_ids, property_ids;
  int id = 1;
  for (const std::string& name : metas) {
    id = next_meta_id(id);
    const int kind = pick(random, 0, 2);  // meta name, property only, both
    index.meta_names += name + (kind == 0 ? "" : kind == 1 ? "\"1" : "\"2") + " ";
    if (kind != 1) meta_ids.push_back(id);
    if (kind != 0) property_ids.push_back(id);
  }

  std::set<int> paths;
  const int files = shape.all_paths           ? shape.path_pool
                    : pick(random, 1, 3) == 1 ? pick(random, 128, 200)
                                              : pick(random, 1, 40);
  while (static_cast<int>(paths.size()) < files) paths.insert(pick(random, 0, shape.path_pool - 1));
  std::vector<int> shuffled(paths.begin(), paths.end());
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  for (int p : shuffled) {
    FixtureFile file{"docs/page" + std::to_string(p) + ".html",
                     "Page " + std::to_string(pick(random, 0, 9)),
                     pick(random, 10, 9000),
                     {}};
    for (int property : property_ids)
      if (pick(random, 0, 1)) file.properties.push_back({property, "v" + std::to_string(pick(random, 0, 99))});
    index.files.push_back(std::move(file));
  }

  add_stop_words(random, index);

  std::set<std::string> words;
  const int records = pick(random, 1, 80);
  while (static_cast<int>(words.size()) < records) words.insert("w" + std::to_string(pick(random, 0, kWordPool)));
  std::vector<std::string> sorted(words.begin(), words.end());
  std::sort(sorted.begin(), sorted.end(),
            [&](const std::string& a, const std::string& b) { return order.compare(a, b) < 0; });
  for (const std::string& word : sorted) {
    FixtureRecord record{word, {}};
    const int locations = pick(random, 1, 6);
    for (int l = 0; l < locations; ++l) {
      const int meta = meta_ids.empty() || pick(random, 0, 1)
                           ? 1
                           : meta_ids[static_cast<size_t>(pick(random, 0, static_cast<int>(meta_ids.size()) - 1))];
      record.locations.push_back({file_number_at(pick(random, 1, files)), rank(random), pick(random, 1, 127), meta});
    }
    index.records.push_back(std::move(record));
  }
  return index;
}

// The merged index without its date line, which tells when it was written.
std::string without_date(std::string bytes) {
  const std::string mark = "\n# Indexed on: ";
  const size_t at = bytes.find(mark);
  if (at != std::string::npos) bytes.erase(at + mark.size(), bytes.find('\n', at + 1) - at - mark.size());
  return bytes;
}

// The merge two at a time through two intermediate files.
void merge_pairwise(MergeState& state, const std::vector<std::string>& inputs, const std::string& out,
                    const TempDir& dir) {
  std::string so_far = inputs[0];
  for (size_t step = 1; step < inputs.size(); ++step) {
    const std::string target = step + 1 == inputs.size() ? out : dir.file(step % 2 ? "t1" : "t2");
    merge_index_files(state.context(), {so_far, inputs[step]}, target);
    so_far = target;
  }
}

// Merges the generated inputs of one case both ways, at verbosity 0 and 1, and
// expects the same index and progress; returns the two pairwise outputs.
std::vector<std::pair<std::string, std::string>> expect_same_merges(const std::vector<FixtureIndex>& fixtures,
                                                                    const std::string& name) {
  TempDir dir;
  std::vector<std::string> inputs;
  for (size_t i = 0; i < fixtures.size(); ++i) {
    inputs.push_back(dir.file("in" + std::to_string(i)));
    write_file(inputs.back(), fixture_bytes(fixtures[i]));
  }
  std::vector<std::pair<std::string, std::string>> results;
  for (int verbosity : {0, 1}) {
    MergeState pairwise, one_pass;
    pairwise.settings.verbosity = one_pass.settings.verbosity = verbosity;
    // Both write one path, which the header names.
    merge_pairwise(pairwise, inputs, dir.file("out"), dir);
    const std::string expected = without_date(read_file(dir.file("out")));
    merge_index_files(one_pass.context(), inputs, dir.file("out"));
    EXPECT_EQ(without_date(read_file(dir.file("out"))), expected) << name;
    EXPECT_EQ(one_pass.out.text(), pairwise.out.text()) << name;
    results.emplace_back(expected, pairwise.out.text());
  }
  return results;
}

TEST(OnePassMerge, GivesTheBytesOfMergingTwoAtATime) {
  const WordOrder order(Settings().word_characters);
  int with_properties = 0, with_redundant_files = 0;  // the cases must hold what they are for
  for (size_t k = 2; k <= 8; ++k) {
    for (unsigned seed = 0; seed < 3; ++seed) {
      std::mt19937 random(static_cast<unsigned>(k * 100 + seed));
      std::vector<FixtureIndex> fixtures;
      for (size_t i = 0; i < k; ++i) fixtures.push_back(generated_input(random, order, Shape{}, i));
      for (const auto& [index, progress] :
           expect_same_merges(fixtures, std::to_string(k) + " inputs, seed " + std::to_string(seed))) {
        if (index.find("\"2") != std::string::npos) ++with_properties;
        if (progress.find(" redundant file") != std::string::npos) ++with_redundant_files;
      }
    }
  }
  EXPECT_GT(with_properties, 20);
  EXPECT_GT(with_redundant_files, 10);
}

// Inputs at the edges: empty ones and ones with stop words only, among
// others; inputs that all list the same files; so many meta names that the
// merged ids pass 127; and many inputs at once.
TEST(OnePassMerge, GivesTheBytesOfMergingTwoAtATimeAtTheEdges) {
  const WordOrder order(Settings().word_characters);
  struct Case {
    const char* name;
    size_t inputs;
    Shape shape;
    size_t least_meta_names = 0;  // in the merged index
  };
  const Case cases[] = {
      {"empty and stop words only, first", 5, Shape{.empty_every = 3}},
      {"empty and stop words only, all", 3, Shape{.empty_every = 2}},
      {"all the same paths", 6, Shape{.path_pool = 150, .all_paths = true}},
      {"meta ids past 127", 4, Shape{.meta_pool = 300, .most_metas = 150}, 200},
      {"many inputs", 33, Shape{.empty_every = 11}},
  };
  for (const Case& c : cases) {
    std::mt19937 random(static_cast<unsigned>(c.inputs));
    std::vector<FixtureIndex> fixtures;
    for (size_t i = 0; i < c.inputs; ++i) fixtures.push_back(generated_input(random, order, c.shape, i));
    const std::string merged = expect_same_merges(fixtures, c.name)[0].first;
    // The meta names section is the index's last line.
    const std::string section = merged.substr(merged.rfind('\n', merged.size() - 2) + 1);
    EXPECT_GE(static_cast<size_t>(std::count(section.begin(), section.end(), ' ')), c.least_meta_names) << c.name;
  }
}

// Paths whose hashes collide are still told apart by the paths themselves,
// and repeated paths still found: a merge under a path hash of two bits, or
// of one value, writes the bytes and the progress of the keyed one.
TEST(OnePassMerge, CollidingPathHashesChangeNothing) {
  const WordOrder order(Settings().word_characters);
  const std::function<uint64_t(std::string_view)> hashes[] = {
      [](std::string_view path) { return std::hash<std::string_view>()(path) & 3; },
      [](std::string_view) { return uint64_t{7}; },
  };
  for (const Shape& shape : {Shape{}, Shape{.path_pool = 150, .all_paths = true}}) {
    std::mt19937 random(11);
    TempDir dir;
    std::vector<std::string> inputs;
    for (size_t i = 0; i < 4; ++i) {
      inputs.push_back(dir.file("in" + std::to_string(i)));
      write_file(inputs.back(), fixture_bytes(generated_input(random, order, shape, i)));
    }
    MergeState keyed;
    keyed.settings.verbosity = 1;
    merge_index_files(keyed.context(), inputs, dir.file("out"));
    const std::string expected = without_date(read_file(dir.file("out")));
    ASSERT_NE(keyed.out.text().find(" redundant file"), std::string::npos);
    for (const auto& hash : hashes) {
      MergeState colliding;
      colliding.settings.verbosity = 1;
      merge_index_files(colliding.context(), inputs, dir.file("out"), hash);
      EXPECT_EQ(without_date(read_file(dir.file("out"))), expected);
      EXPECT_EQ(colliding.out.text(), keyed.out.text());
    }
  }
}

// Each input holds files open: a merge of more inputs than the soft limit of
// open files allows (often 1024, for 500 inputs) still merges them all.
TEST(OnePassMerge, OpensMoreInputsThanTheSoftLimitOfOpenFilesAllows) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 256) GTEST_SKIP() << "the hard limit is too low";
  const WordOrder order(Settings().word_characters);
  std::mt19937 random(7);
  std::vector<FixtureIndex> fixtures;
  for (size_t i = 0; i < 60; ++i) fixtures.push_back(generated_input(random, order, Shape{}, i));
  struct Restore {
    rlimit limit;
    ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  expect_same_merges(fixtures, "60 inputs");
}

}  // namespace
}  // namespace kwest::test
