// The baseline of the indexing benchmark: the least work any indexer must do.
// Walks the trees named on the command line, reads every regular file through
// a 1 MiB buffer, splits it into words (runs of ASCII letters and digits and
// of bytes 128 and above, ASCII letters folded to lower case), collects each
// file's distinct words in a hash set and every distinct word of the
// collection in another. Prints the counts so the work cannot be optimised
// away: files, bytes, distinct words summed over the files, distinct words.
//
// With -u it also updates an inverted list the way an indexer must: for each
// distinct word of the collection, the numbers of the files it occurs in
// (the floor the indexing benchmark compares kwestix with).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// For each byte: 0 when it ends a word, else the byte as stored in a word.
struct WordBytes {
  unsigned char folded[256];
  constexpr WordBytes() : folded() {
    for (int c = 0; c < 256; ++c) {
      bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 128;
      folded[c] = word ? static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c) : 0;
    }
  }
};
constexpr WordBytes WORD_BYTES;

// FNV-1a: a short, fast hash for short words.
struct WordHash {
  std::size_t operator()(const std::string& w) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (unsigned char c : w) h = (h ^ c) * 1099511628211ull;
    return h;
  }
};
using WordSet = std::unordered_set<std::string, WordHash>;
using WordFiles = std::unordered_map<std::string, std::vector<unsigned>, WordHash>;

struct Totals {
  bool inverted = false;  // -u: keep the files of every word
  unsigned long long files = 0;
  unsigned long long bytes = 0;
  unsigned long long file_words = 0;
  unsigned long long postings = 0;
  WordSet all_words;
  WordFiles word_files;
};

void scan_file(const char* path, std::vector<char>& buffer, WordSet& words, Totals& totals) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return;
  words.clear();
  std::string word;
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    totals.bytes += static_cast<unsigned long long>(n);
    for (ssize_t i = 0; i < n; ++i) {
      unsigned char c = WORD_BYTES.folded[static_cast<unsigned char>(buffer[i])];
      if (c != 0) {
        word.push_back(static_cast<char>(c));
      } else if (!word.empty()) {
        words.insert(word);
        word.clear();
      }
    }
  }
  if (!word.empty()) words.insert(word);
  close(fd);
  totals.files += 1;
  totals.file_words += words.size();
  if (totals.inverted) {
    for (const std::string& w : words) totals.word_files[w].push_back(static_cast<unsigned>(totals.files));
    totals.postings += words.size();
  } else {
    for (const std::string& w : words) totals.all_words.insert(w);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Totals totals;
  int first = 1;
  if (argc > 1 && std::string(argv[1]) == "-u") {
    totals.inverted = true;
    first = 2;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: wordscan [-u] dir ...\n");
    return 2;
  }
  std::vector<char> buffer(1 << 20);
  WordSet words;
  for (int a = first; a < argc; ++a) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(argv[a], ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec)) scan_file(it->path().c_str(), buffer, words, totals);
    }
  }
  const size_t distinct = totals.inverted ? totals.word_files.size() : totals.all_words.size();
  std::printf("%llu files, %llu bytes, %llu file words, %zu distinct words, %llu postings\n", totals.files,
              totals.bytes, totals.file_words, distinct, totals.postings);
  return 0;
}
