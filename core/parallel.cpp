#include "core/parallel.h"

#include <sched.h>

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace kwest {

unsigned useful_threads() {
  // The processors this process may run on, which taskset or a container can
  // make far fewer than the machine has.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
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
  for (size_t index : here) guarded(index);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

}  // namespace kwest
