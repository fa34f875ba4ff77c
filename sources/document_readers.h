// DocumentReaders reads documents on a few threads at once and hands them
// back to the calling thread one by one, in the order they were added, so
// that file numbers, the file list and every word location come out exactly
// as when the documents are parsed one after another. Reading a document
// touches nothing but its own parser; only entering it changes the store, and
// that happens on the calling thread.
//
// Jobs may be added while earlier ones are read, so a walk can hand out the
// documents of one directory after another without waiting between them. A
// thread is woken only when there is a job for it, and the calling thread
// only when the document it waits for is read; rather than wait, the calling
// thread reads a document itself when one is left unclaimed. Large
// documents are read out of turn, as soon as a thread is free, so that the
// others never wait long for one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/files.h"
#include "text/parser.h"

namespace kwest {

class DocumentReaders {
 public:
  struct Job {
    std::string path;
    std::string title;        // for find_title, the reading thread fills it in
    bool find_title = false;  // the title is the document's own (an HTML page)
    bool no_contents = false;
    int64_t size = 0;  // the file's size when the walk found it: large files are read first
  };
  // A read job as it is handed back.
  struct Document {
    Job job;
    bool opened = false;  // false: the file could not be opened, nothing was read
    ParsedDocument parsed;
  };

  // Starts the threads; they live until the object goes. The calling thread
  // reads too, so threads + 1 documents may be read at once.
  // REQUIRES: the context's settings, stop words and meta names stay as they
  // are while documents are read.
  DocumentReaders(const ParseContext& context, unsigned threads);
  ~DocumentReaders();
  DocumentReaders(const DocumentReaders&) = delete;
  DocumentReaders& operator=(const DocumentReaders&) = delete;

  void add(Job job);
  // Jobs added and not yet given back with release().
  size_t pending() const { return added_ - taken_; }
  // The oldest job not yet given back, once it is read. An exception from
  // the thread that read it comes out here. REQUIRES: pending() > 0.
  Document& next();
  // Gives the oldest job's place back to the threads.
  void release();

 private:
  // Documents read ahead of the oldest one, at most; bounds the memory. A
  // document that takes long to read holds up entering: the window lets the
  // other threads read on meanwhile.
  static constexpr size_t kWindow = 128;
  // Jobs that can be claimed before an idle thread is woken for them. Once
  // the window is full, each document given back frees one place: woken for
  // each, a thread would read one document per wake-up, and the calling
  // thread would spend its time waking threads. Fewer jobs are left to a
  // thread that is awake, or to the calling thread.
  static constexpr size_t kWakeBatch = 8;
  // A document this large takes as long to read as dozens of common ones.
  // Read in its turn, it would hold up the window: the others behind it
  // would be read, and the threads would wait until it is done. So a free
  // thread takes the oldest large job first, even one beyond the window
  // (into a place of its own, kAhead of them at most).
  static constexpr int64_t kLargeDocument = 256 * 1024;
  static constexpr size_t kAhead = 2;
  // The place of a document at least this long gives its buffers back.
  static constexpr int64_t kKeptBuffers = 64 * 1024;

  struct Slot {
    Document document;
    bool ready = false;
    std::exception_ptr error;
    size_t index = SIZE_MAX;  // a place ahead of the window: the job it holds, SIZE_MAX when free
  };
  struct Queued {
    Job job;
    bool claimed = false;  // a large job taken out of turn
  };

  // What one thread reads documents with.
  struct Reader {
    explicit Reader(const ParseContext& context);
    DocumentParser parser;
    ByteReader stream;
  };

  void work(const ParseContext& context);
  // The job a thread may claim now and the place its document goes to, or
  // nullptr. The calling thread claims jobs in their turn only.
  // REQUIRES: mutex_ held.
  Slot* claim(bool by_caller, size_t& index);
  // Reads a claimed job into its place. REQUIRES: lock held.
  void read(Reader& reader, std::unique_lock<std::mutex>& lock, Slot& slot, size_t index);
  bool claimable() const;
  bool large_claimable() const;
  // The next job in turn has a place in the window. REQUIRES: mutex_ held.
  bool in_turn_claimable() const { return next_ < added_ && next_ < taken_ + kWindow; }
  // A place beyond the window that no document holds, or nullptr. REQUIRES: mutex_ held.
  const Slot* free_ahead() const;
  Slot* free_ahead() { return const_cast<Slot*>(std::as_const(*this).free_ahead()); }
  // The place of the oldest job's document. REQUIRES: mutex_ held.
  Slot& oldest();
  // Wakes one idle thread when a batch of jobs, or a large one, can be
  // claimed. REQUIRES: mutex_ held.
  void wake_one();

  Reader caller_;  // the calling thread reads too, instead of waiting
  std::mutex mutex_;
  std::condition_variable work_ready_;  // a job can be claimed, or the threads must stop
  std::condition_variable slot_ready_;  // the oldest document is read
  std::deque<Queued> queue_;            // jobs from next_ on, oldest first
  std::deque<size_t> large_;            // the large jobs not yet claimed, oldest first
  size_t added_ = 0;                    // jobs added
  size_t next_ = 0;                     // the oldest job not yet claimed
  size_t taken_ = 0;                    // jobs given back
  unsigned idle_ = 0;                   // threads waiting for a job
  bool waiting_for_oldest_ = false;     // the calling thread waits in next()
  bool stopping_ = false;
  std::vector<Slot> slots_;  // job i uses slot i % kWindow, unless it went ahead
  std::vector<Slot> ahead_;  // the places of large jobs read ahead of the window
  std::vector<std::thread> threads_;
};

}  // namespace kwest
