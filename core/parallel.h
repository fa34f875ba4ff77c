// Running a few independent pieces of work side by side: the index run reads
// documents and builds word records on several threads when the machine has
// the processors for it.
#pragma once

#include <cstddef>
#include <functional>

namespace kwest {

// Threads worth using for one job: the processors the process may run on
// (its affinity mask), at least one, and no more than KWEST_THREADS says
// when it is set.
unsigned useful_threads();

// Calls task(0) to task(count - 1), each on a thread of its own (task 0 on
// the calling thread), and returns when all have ended. When a thread cannot
// be started its task runs on the calling thread. The first exception thrown
// by a task comes out once every task has ended.
void run_side_by_side(size_t count, const std::function<void(size_t)>& task);

}  // namespace kwest
