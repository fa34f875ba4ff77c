#include "sources/document_readers.h"

#include "core/files.h"

namespace kwest {

namespace {

// Documents are read through a large buffer, one per thread.
constexpr size_t kDocumentBuffer = 256 * 1024;

}  // namespace

DocumentReaders::DocumentReaders(const ParseContext& context, unsigned threads) : slots_(kWindow) {
  try {
    for (unsigned t = 0; t < threads; ++t) threads_.emplace_back([this, context] { work(context); });
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    throw;
  }
}

DocumentReaders::~DocumentReaders() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void DocumentReaders::work(const ParseContext& context) {
  DocumentParser parser(context);
  ByteReader stream(kDocumentBuffer);
  std::unique_lock lock(mutex_);
  while (true) {
    work_ready_.wait(lock,
                     [this] { return stopping_ || (jobs_ && next_ < jobs_->size() && next_ < entered_ + kWindow); });
    if (stopping_) return;
    const size_t index = next_++;
    ++in_flight_;
    const Job& job = (*jobs_)[index];
    Slot& slot = slots_[index % kWindow];
    lock.unlock();
    try {
      slot.opened = stream.open(*job.path);
      if (slot.opened) parser.read_document(stream, *job.title, job.no_contents, slot.parsed);
    } catch (...) {
      slot.error = std::current_exception();
    }
    stream.close();
    lock.lock();
    slot.ready = true;
    --in_flight_;
    slot_ready_.notify_all();
  }
}

void DocumentReaders::finish_batch(std::unique_lock<std::mutex>& lock) {
  if (jobs_) next_ = jobs_->size();
  slot_ready_.wait(lock, [this] { return in_flight_ == 0; });
  jobs_ = nullptr;
  for (Slot& slot : slots_) {
    slot.ready = false;
    slot.error = nullptr;
  }
}

void DocumentReaders::read_all(const std::vector<Job>& jobs, const Enter& enter) {
  {
    std::lock_guard lock(mutex_);
    jobs_ = &jobs;
    next_ = entered_ = 0;
  }
  work_ready_.notify_all();
  // However the batch ends, no thread may still be reading one of its jobs.
  struct Finish {
    DocumentReaders& readers;
    ~Finish() {
      std::unique_lock lock(readers.mutex_);
      readers.finish_batch(lock);
    }
  } finish{*this};

  for (size_t index = 0; index < jobs.size(); ++index) {
    Slot& slot = slots_[index % kWindow];
    {
      std::unique_lock lock(mutex_);
      slot_ready_.wait(lock, [&slot] { return slot.ready; });
    }
    // No thread touches the slot again until it is given back below.
    if (slot.error) std::rethrow_exception(slot.error);
    enter(index, slot.opened ? &slot.parsed : nullptr);
    {
      std::lock_guard lock(mutex_);
      slot.ready = false;
      ++entered_;
    }
    work_ready_.notify_all();
  }
}

}  // namespace kwest
