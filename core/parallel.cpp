/*
 * Tasks are spread over new threads and joined before any error is passed on. Each task index has
 * its own exception slot, so the threads never write to the same element and need no lock.
 */
#include "core/parallel.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace kwest {

namespace {

constexpr unsigned kMostThreads = 4;

}  // namespace

// hardware_concurrency may return 0 when the number is unknown; the lower bound turns that into 1.
unsigned useful_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads); }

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
