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
// thread reads a document itself when one is left unclaimed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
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
  // Documents read ahead of the oldest one, at most; bounds the memory.
  static constexpr size_t kWindow = 64;
  // Jobs that can be claimed before an idle thread is woken for them. Once
  // the window is full, each document given back frees one place: woken for
  // each, a thread would read one document per wake-up, and the calling
  // thread would spend its time waking threads. Fewer jobs are left to a
  // thread that is awake, or to the calling thread.
  static constexpr size_t kWakeBatch = 8;

  struct Slot {
    Document document;
    bool ready = false;
    std::exception_ptr error;
  };

  // What one thread reads documents with.
  struct Reader {
    explicit Reader(const ParseContext& context);
    DocumentParser parser;
    ByteReader stream;
  };

  void work(const ParseContext& context);
  // Claims the next job and reads it. REQUIRES: claimable(), lock held.
  void read_next(Reader& reader, std::unique_lock<std::mutex>& lock);
  bool claimable() const { return next_ < added_ && next_ < taken_ + kWindow; }
  // Wakes one idle thread when a batch of jobs can be claimed. REQUIRES:
  // mutex_ held.
  void wake_one();

  Reader caller_;  // the calling thread reads too, instead of waiting
  std::mutex mutex_;
  std::condition_variable work_ready_;  // a job can be claimed, or the threads must stop
  std::condition_variable slot_ready_;  // the oldest document is read
  std::deque<Job> waiting_;             // jobs added and not yet claimed, oldest first
  size_t added_ = 0;                    // jobs added
  size_t next_ = 0;                     // the next job to claim
  size_t taken_ = 0;                    // jobs given back
  unsigned idle_ = 0;                   // threads waiting for a job
  bool waiting_for_oldest_ = false;     // the calling thread waits in next()
  bool stopping_ = false;
  std::vector<Slot> slots_;  // job i uses slot i % kWindow
  std::vector<std::thread> threads_;
};

}  // namespace kwest
