// DocumentReaders reads the documents of a list on a few threads at once and
// hands them to the calling thread one by one, in the order of the list, so
// that file numbers, the file list and every word location come out exactly
// as when the documents are parsed one after another. Reading a document
// touches nothing but its own parser; only entering it changes the store, and
// that happens on the calling thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "text/parser.h"

namespace kwest {

class DocumentReaders {
 public:
  struct Job {
    const std::string* path;
    const std::string* title;
    bool no_contents;
  };
  // Called in list order with the read document, or nullptr when the file
  // could not be opened.
  using Enter = std::function<void(size_t index, ParsedDocument* parsed)>;

  // Starts the threads; they live until the object goes.
  // REQUIRES: the context's settings, stop words and meta names stay as they
  // are while documents are read.
  DocumentReaders(const ParseContext& context, unsigned threads);
  ~DocumentReaders();
  DocumentReaders(const DocumentReaders&) = delete;
  DocumentReaders& operator=(const DocumentReaders&) = delete;

  // Reads every job and calls enter for each, in order, on this thread. An
  // exception from a reading thread or from enter comes out here, after the
  // documents being read have been finished.
  void read_all(const std::vector<Job>& jobs, const Enter& enter);

 private:
  // Documents read ahead of the one being entered, at most; bounds the memory.
  static constexpr size_t kWindow = 64;

  struct Slot {
    ParsedDocument parsed;
    bool opened = false;
    bool ready = false;
    std::exception_ptr error;
  };

  void work(const ParseContext& context);
  // Stops handing out jobs and waits for those being read.
  void finish_batch(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable work_ready_;  // a job can be claimed, or the threads must stop
  std::condition_variable slot_ready_;  // a document is read
  const std::vector<Job>* jobs_ = nullptr;
  size_t next_ = 0;       // the next job to claim
  size_t entered_ = 0;    // jobs entered so far
  size_t in_flight_ = 0;  // jobs claimed and not yet read
  bool stopping_ = false;
  std::vector<Slot> slots_;  // job i uses slot i % kWindow
  std::vector<std::thread> threads_;
};

}  // namespace kwest
