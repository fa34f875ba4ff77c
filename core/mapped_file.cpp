#include "core/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace kwest {
namespace {

// Each open index file being read holds one mapping (a merge holds one per
// input it reads at once); past this many at once a reader reads through
// its buffer instead. The table is fixed so that the handler reads it
// without locks.
constexpr int kMaxMappings = 1024;

enum SlotState : int { kFree = 0, kFilling, kLive };

struct Slot {
  std::atomic<int> state{kFree};
  std::atomic<uintptr_t> begin{0};  // the mapping's first byte
  std::atomic<size_t> length{0};    // its bytes, whole pages
  std::atomic<bool> faulted{false};
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handler reads the table without locks");

Slot slots[kMaxMappings];
uintptr_t page_size = 4096;
struct sigaction previous_action;  // what SIGBUS did before the handler came
std::once_flag handler_installed;

// The registered mapping that holds the address, or nullptr.
Slot* slot_holding(uintptr_t address) {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) != kLive) continue;
    const uintptr_t begin = slot.begin.load(std::memory_order_relaxed);
    if (address >= begin && address - begin < slot.length.load(std::memory_order_relaxed)) return &slot;
  }
  return nullptr;
}

// A fault that is not in a registered mapping gets what it would have got
// without this handler.
void pass_on(int signal_number, siginfo_t* info, void* context) {
  if (previous_action.sa_flags & SA_SIGINFO) {
    previous_action.sa_sigaction(signal_number, info, context);
    return;
  }
  const auto handler = previous_action.sa_handler;
  if (handler != SIG_DFL && handler != SIG_IGN) {
    handler(signal_number);
    return;
  }
  // A SIGBUS sent by another process that was ignored stays ignored. A fault
  // cannot be ignored: with the default action back in place, the faulting
  // read runs again on return and ends the process as it always would.
  const bool sent = info == nullptr || info->si_code <= 0;
  if (sent && handler == SIG_IGN) return;
  struct sigaction fallback;
  std::memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGBUS, &fallback, nullptr);
  if (sent) ::raise(SIGBUS);  // delivered, now by default, once the handler returns
}

extern "C" void on_bus_fault(int signal_number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  Slot* slot = info && info->si_code > 0 ? slot_holding(reinterpret_cast<uintptr_t>(info->si_addr)) : nullptr;
  if (slot != nullptr) {
    // The page past the file's new end reads as zero bytes from now on.
    const uintptr_t page = reinterpret_cast<uintptr_t>(info->si_addr) & ~(page_size - 1);
    void* zero =
        ::mmap(reinterpret_cast<void*>(page), page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zero != MAP_FAILED) {
      slot->faulted.store(true, std::memory_order_relaxed);
      errno = saved_errno;
      return;
    }
  }
  errno = saved_errno;
  pass_on(signal_number, info, context);
}

void install_handler() {
  const long size = ::sysconf(_SC_PAGESIZE);
  if (size > 0) page_size = static_cast<uintptr_t>(size);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = on_bus_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &previous_action);
}

}  // namespace

bool MappedFile::map(int fd, size_t size) {
  unmap();
  if (fd < 0 || size == 0) return false;
  std::call_once(handler_installed, install_handler);
  int slot = 0;
  for (; slot < kMaxMappings; ++slot) {
    int expected = kFree;
    if (slots[slot].state.compare_exchange_strong(expected, kFilling)) break;
  }
  if (slot == kMaxMappings) return false;
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) {
    slots[slot].state.store(kFree, std::memory_order_release);
    return false;
  }
  Slot& entry = slots[slot];
  entry.begin.store(reinterpret_cast<uintptr_t>(at), std::memory_order_relaxed);
  entry.length.store((size + page_size - 1) & ~(page_size - 1), std::memory_order_relaxed);
  entry.faulted.store(false, std::memory_order_relaxed);
  entry.state.store(kLive, std::memory_order_release);
  data_ = static_cast<const char*>(at);
  size_ = size;
  slot_ = slot;
  return true;
}

void MappedFile::unmap() {
  if (data_ == nullptr) return;
  // Out of the registry first: no read of it comes after this point.
  slots[slot_].state.store(kFree, std::memory_order_release);
  ::munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  slot_ = -1;
}

bool MappedFile::faulted() const { return data_ != nullptr && slots[slot_].faulted.load(std::memory_order_relaxed); }

}  // namespace kwest
