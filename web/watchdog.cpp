/*
 * Runs the late action of a watched task when its deadline passes before finish() is called.
 * watch() adds to a list guarded by mutex_, which one thread scans after each tick; each watch's
 * own mutex then settles whether finish() or the late action came first.
 */
#include "web/watchdog.h"

#include <algorithm>

namespace kwest::web {

struct Watchdog::Watch {
  Clock::time_point deadline;
  std::function<void()> on_late;
  std::mutex mutex;  // held while the late action runs
  bool finished = false;
  bool late = false;
};

// thread_ is declared last, so the members run() uses exist before the thread starts.
Watchdog::Watchdog() : thread_([this] { run(); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  thread_.join();
}

std::shared_ptr<Watchdog::Watch> Watchdog::watch(Clock::time_point deadline, std::function<void()> on_late) {
  auto w = std::make_shared<Watch>();
  w->deadline = deadline;
  w->on_late = std::move(on_late);
  std::lock_guard lock(mutex_);
  watches_.push_back(w);
  return w;
}

bool Watchdog::finish(const std::shared_ptr<Watch>& watch) {
  std::lock_guard lock(watch->mutex);
  watch->finished = true;
  return !watch->late;
}

void Watchdog::run() {
  std::unique_lock lock(mutex_);
  while (!stop_signal_.wait_for(lock, kTick, [this] { return stopping_; })) {
    const Clock::time_point now = Clock::now();
    std::vector<std::shared_ptr<Watch>> due;
    std::erase_if(watches_, [&](const std::shared_ptr<Watch>& w) {
      std::lock_guard watch_lock(w->mutex);
      if (w->finished) return true;
      if (w->deadline > now) return false;
      due.push_back(w);
      return true;
    });
    // Late actions run without mutex_, so they do not hold up watch(). A task may finish in this
    // gap, hence the second look at `finished`.
    lock.unlock();
    for (const std::shared_ptr<Watch>& w : due) {
      std::lock_guard watch_lock(w->mutex);
      if (w->finished) continue;
      w->late = true;
      w->on_late();
    }
    lock.lock();
  }
}

}  // namespace kwest::web
