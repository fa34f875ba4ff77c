#include "core/parallel.h"

#include <sched.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace kwest {

namespace {

// KWEST_THREADS, when it is a number from 1 on: at most that many threads,
// for a caller that runs several index runs side by side on one machine.
unsigned thread_limit() {
  const char* text = std::getenv("KWEST_THREADS");
  if (!text || !*text) return UINT_MAX;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0' || value == 0 || text[0] == '-') return UINT_MAX;
  return value < UINT_MAX ? static_cast<unsigned>(value) : UINT_MAX;
}

}  // namespace

unsigned useful_threads() {
  // The processors this process may run on, which taskset or a container can
  // make far fewer than the machine has.
  unsigned count = 0;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    count = static_cast<unsigned>(std::max(0, CPU_COUNT(&allowed)));
  if (count == 0) count = std::thread::hardware_concurrency();
  return std::clamp(count, 1u, thread_limit());
}

void run_side_by_side(size_t count, const std::function<void(size_t)>& task) {
  std::vector<std::exception_ptr> errors(count);
  auto guarded = [&](size_t index) {
    try {
      task(index);
    } catch (...) {
      errors[index] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::vector<size_t> here;  // tasks left to this thread
  if (count > 0) here.push_back(0);
  for (size_t index = 1; index < count; ++index) {
    try {
      threads.emplace_back(guarded, index);
    } catch (const std::system_error&) {
      here.push_back(index);
    }
  }
  // Runs before the joins, so the calling thread works alongside the others. An exception escaping
  // here would destroy joinable threads and terminate the process, hence guarded.
  for (size_t index : here) guarded(index);
  for (std::thread& thread : threads) thread.join();
  // Slots are searched by index, so with several failures the lowest task number wins, not the
  // earliest in time.
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

}  // namespace kwest
