#include "sources/document_readers.h"

#include <algorithm>
#include <utility>

#include "core/files.h"

namespace kwest {

namespace {

// Documents are read through a large buffer, one per thread.
constexpr size_t kDocumentBuffer = 256 * 1024;

}  // namespace

DocumentReaders::Reader::Reader(const ParseContext& context) : parser(context), stream(kDocumentBuffer) {}

DocumentReaders::DocumentReaders(const ParseContext& context, unsigned threads) : caller_(context), slots_(kWindow) {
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

void DocumentReaders::wake_one() {
  if (idle_ == 0 || !claimable()) return;
  if (std::min(added_, taken_ + kWindow) - next_ >= kWakeBatch) work_ready_.notify_one();
}

void DocumentReaders::work(const ParseContext& context) {
  Reader reader(context);
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    work_ready_.wait(lock, [this] { return stopping_ || claimable(); });
    --idle_;
    if (stopping_) return;
    read_next(reader, lock);
  }
}

void DocumentReaders::read_next(Reader& reader, std::unique_lock<std::mutex>& lock) {
  const size_t index = next_++;
  Slot& slot = slots_[index % kWindow];
  slot.document.job = std::move(waiting_.front());
  waiting_.pop_front();
  // Another job may be waiting for another thread.
  wake_one();
  lock.unlock();
  Document& document = slot.document;
  try {
    const Job& job = document.job;
    if (job.find_title) document.job.title = extract_title(job.path, job.path);
    document.opened = reader.stream.open(job.path);
    if (document.opened) reader.parser.read_document(reader.stream, job.title, job.no_contents, document.parsed);
  } catch (...) {
    slot.error = std::current_exception();
  }
  reader.stream.close();
  lock.lock();
  slot.ready = true;
  if (index == taken_ && waiting_for_oldest_) slot_ready_.notify_one();
}

void DocumentReaders::add(Job job) {
  std::lock_guard lock(mutex_);
  waiting_.push_back(std::move(job));
  ++added_;
  wake_one();
}

DocumentReaders::Document& DocumentReaders::next() {
  Slot& slot = slots_[taken_ % kWindow];
  std::unique_lock lock(mutex_);
  // Rather than wait, the calling thread reads a document no thread has
  // claimed; while it waits, no job can become claimable.
  while (!slot.ready && claimable()) read_next(caller_, lock);
  waiting_for_oldest_ = true;
  slot_ready_.wait(lock, [&slot] { return slot.ready; });
  waiting_for_oldest_ = false;
  if (slot.error) {
    // The job is given back, so the threads go on with the others.
    std::exception_ptr error = std::exchange(slot.error, nullptr);
    slot.ready = false;
    ++taken_;
    wake_one();
    std::rethrow_exception(error);
  }
  // No thread touches the slot again until it is given back.
  return slot.document;
}

void DocumentReaders::release() {
  std::lock_guard lock(mutex_);
  slots_[taken_ % kWindow].ready = false;
  ++taken_;
  wake_one();
}

}  // namespace kwest
