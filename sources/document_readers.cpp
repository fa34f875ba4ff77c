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

DocumentReaders::DocumentReaders(const ParseContext& context, unsigned threads)
    : caller_(context), slots_(kWindow), ahead_(kAhead) {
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

const DocumentReaders::Slot* DocumentReaders::free_ahead() const {
  for (const Slot& place : ahead_)
    if (place.index == SIZE_MAX) return &place;
  return nullptr;
}

bool DocumentReaders::large_claimable() const {
  return !large_.empty() && (large_.front() < taken_ + kWindow || free_ahead() != nullptr);
}

bool DocumentReaders::claimable() const { return in_turn_claimable() || large_claimable(); }

void DocumentReaders::wake_one() {
  if (idle_ == 0) return;
  // A large job is worth a thread at once.
  // Once the oldest jobs read ahead are passed, next_ may lie beyond the
  // window: nothing in turn is claimable then.
  if (large_claimable() || next_ + kWakeBatch <= std::min(added_, taken_ + kWindow)) work_ready_.notify_one();
}

DocumentReaders::Slot* DocumentReaders::claim(bool by_caller, size_t& index) {
  Slot* slot = nullptr;
  if (!large_.empty() && !by_caller) {
    index = large_.front();
    if (index < taken_ + kWindow) {
      slot = &slots_[index % kWindow];
    } else if ((slot = free_ahead())) {
      slot->index = index;
    }
    if (slot) {
      large_.pop_front();
      queue_[index - next_].claimed = true;
    }
  }
  if (!slot) {
    if (!in_turn_claimable()) return nullptr;
    index = next_;
    slot = &slots_[index % kWindow];
    if (!large_.empty() && large_.front() == index) large_.pop_front();
    queue_.front().claimed = true;
  }
  slot->document.job = std::move(queue_[index - next_].job);
  // The oldest jobs claimed leave the queue.
  while (!queue_.empty() && queue_.front().claimed) {
    queue_.pop_front();
    ++next_;
  }
  return slot;
}

void DocumentReaders::work(const ParseContext& context) {
  Reader reader(context);
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    work_ready_.wait(lock, [this] { return stopping_ || claimable(); });
    --idle_;
    if (stopping_) return;
    size_t index = 0;
    if (Slot* slot = claim(false, index)) read(reader, lock, *slot, index);
  }
}

void DocumentReaders::read(Reader& reader, std::unique_lock<std::mutex>& lock, Slot& slot, size_t index) {
  // Another job may be waiting for another thread.
  wake_one();
  lock.unlock();
  Document& document = slot.document;
  try {
    const Job& job = document.job;
    document.opened = reader.stream.open_regular(job.path);
    // The title is read from the file opened for the document.
    if (job.find_title) document.job.title = extract_title_and_rewind(reader.stream, job.path);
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
  if (job.size >= kLargeDocument) large_.push_back(added_);
  queue_.push_back(Queued{std::move(job), false});
  ++added_;
  wake_one();
}

DocumentReaders::Slot& DocumentReaders::oldest() {
  for (Slot& place : ahead_)
    if (place.index == taken_) return place;
  return slots_[taken_ % kWindow];
}

DocumentReaders::Document& DocumentReaders::next() {
  std::unique_lock lock(mutex_);
  // Rather than wait, the calling thread reads a document that no
  // thread has claimed.
  size_t index = 0;
  while (!oldest().ready)
    if (Slot* slot = claim(true, index))
      read(caller_, lock, *slot, index);
    else
      break;
  // A job the calling thread leaves to the threads is not kept for a batch.
  if (!oldest().ready && idle_ > 0 && claimable()) work_ready_.notify_one();
  waiting_for_oldest_ = true;
  slot_ready_.wait(lock, [this] { return oldest().ready; });
  waiting_for_oldest_ = false;
  Slot& slot = oldest();
  if (slot.error) {
    // The job is given back, so the threads go on with the others.
    std::exception_ptr error = std::exchange(slot.error, nullptr);
    lock.unlock();
    release();
    std::rethrow_exception(error);
  }
  // No thread touches the slot again until it is given back.
  return slot.document;
}

void DocumentReaders::release() {
  Document dropped;
  std::lock_guard lock(mutex_);
  Slot& slot = oldest();
  slot.ready = false;
  // The buffers of a long document are let go, so that the places do not
  // keep the memory of the longest documents read.
  const Document& done = slot.document;
  if (std::max(done.job.size, done.parsed.size) >= kKeptBuffers) std::swap(dropped, slot.document);
  slot.index = SIZE_MAX;
  ++taken_;
  wake_one();
}

}  // namespace kwest
