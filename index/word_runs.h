// Word runs keep the memory of an index run flat: when the in-memory index
// outgrows its budget, its words go in word order to a run file in a private
// temporary directory and the memory is given back. When the index file is
// written, the runs are read side by side and joined word by word into what
// one store holding every word would have held.
//
// A run file is a sequence of word entries, each made of numbers in 7-bit
// groups (low group first, the high bit set on all but the last group):
//   word size, the word's bytes, file count, first emphasized (0 or 1),
//   location count, size of the locations in bytes, and per location:
//   file number, frequency, emphasis, structure, meta id.
// A run holds the documents entered since the run before it, so every file
// number of a later run is larger than those of an earlier one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/temporaries.h"
#include "core/word_order.h"
#include "index/store.h"

namespace kwest {

// A directory of its own for the runs of one index run, made on first use
// under TMPDIR (else /tmp); it goes, with every file in it, when the object
// goes or an ending signal arrives (see PrivateDirectory).
class RunDirectory {
 public:
  // The path of a new run file. Ends the run with a fatal error when the
  // directory cannot be made.
  std::string new_file();
  void remove_file(const std::string& path);

 private:
  PrivateDirectory directory_;
  unsigned next_ = 0;
};

// A new file of the process's own (O_EXCL, O_NOFOLLOW, mode 0600), written
// through a buffer that is flushed when it passes `flush_at` bytes. Every
// failure ends the run with a fatal error.
class PrivateFile {
 public:
  PrivateFile(std::string path, size_t flush_at);
  ~PrivateFile();
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;

  const std::string& path() const { return path_; }
  // The bytes gathered and not yet written; the caller appends to them and
  // then calls written().
  std::string& buffer() { return buffer_; }
  void written() {
    if (buffer_.size() >= flush_at_) flush();
  }
  // Bytes written so far, the buffered ones included.
  int64_t size() const { return flushed_ + static_cast<int64_t>(buffer_.size()); }
  void flush();
  // Flushes and closes.
  void finish();
  // Flushes, then calls take(data, n) for every byte of the file in order.
  template <class Take>
  void read_back(Take take);

 private:
  void read_back_into(std::vector<char>& chunk, const std::function<void(const char*, size_t)>& take);

  std::string path_;
  int fd_ = -1;
  size_t flush_at_;
  std::string buffer_;
  int64_t flushed_ = 0;
};

template <class Take>
void PrivateFile::read_back(Take take) {
  std::vector<char> chunk(flush_at_);
  read_back_into(chunk, take);
}

// Writes words, given in word order, as a new run file. Every failure ends
// the run with a fatal error.
class RunWriter {
 public:
  explicit RunWriter(std::string path);

  void add(const WordNode& node);
  const std::string& path() const { return file_.path(); }
  // Writes what is left and closes the file; returns the marks of the run
  // (see WordRun in index/store.h).
  std::vector<std::pair<std::string, int64_t>> finish();

 private:
  PrivateFile file_;
  std::string locations_;
  size_t words_ = 0;
  std::vector<std::pair<std::string, int64_t>> marks_;
};

// Writes the nodes, in word order, as a new run file; returns its marks.
std::vector<std::pair<std::string, int64_t>> write_run(const std::string& path,
                                                       const std::vector<const WordNode*>& sorted);

// Word records built before the index file can take them (its header
// counts the words, known only once the records are built), kept in a
// temporary file and then copied into the index file. Offsets count from
// kOrigin, so that none of them is 0. Every failure ends the run with a
// fatal error.
class RecordSpool {
 public:
  static constexpr int64_t kOrigin = 1;

  explicit RecordSpool(std::string path);

  int64_t offset() const { return kOrigin + file_.size(); }
  void write(const char* data, size_t n) {
    file_.buffer().append(data, n);
    file_.written();
  }
  // Appends every byte written to the file.
  void copy_into(AtomicFile& file);

 private:
  PrivateFile file_;
};

// One word as the runs hold it together.
struct JoinedWord {
  WordNode node;               // its locations stay empty when only counting
  int64_t location_count = 0;  // locations over all runs
};

// Reads runs side by side and gives their words in word order, each joined
// over the runs: the locations one after another in run order and the file
// count as one store would have counted it.
class RunJoiner {
 public:
  // runs: in the order they were written. with_locations false reads only
  // the words and their counts. With from and to, only the words from
  // `from` on and before `to` are read. Ends the run with a fatal error when
  // a run cannot be opened.
  RunJoiner(const std::vector<WordRun>& runs, const WordOrder& order, bool with_locations,
            const std::string* from = nullptr, const std::string* to = nullptr);
  ~RunJoiner();
  RunJoiner(const RunJoiner&) = delete;
  RunJoiner& operator=(const RunJoiner&) = delete;

  // The next word; false after the last. Ends the run with a fatal error
  // when a run is damaged or cannot be read.
  bool next(JoinedWord& word);

 private:
  struct Reader;
  bool later(size_t a, size_t b) const;  // heap order: true when run a comes after run b

  const WordOrder& order_;
  bool with_locations_;
  const std::string* to_;
  std::vector<std::unique_ptr<Reader>> readers_;
  std::vector<size_t> heap_;  // the readers that hold a word, the least word on top
};

}  // namespace kwest
