// A Watchdog acts for tasks that run past their deadline: when a watched
// task's deadline passes first, the watchdog's thread runs the task's late
// action (the standalone server sends "try a narrower query" from there)
// while the task goes on, to be thrown away. Deadlines are checked each tick.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kwest::web {

class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kTick{10};

  Watchdog();
  ~Watchdog();  // stops the thread; late actions are short, so it ends at once
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  struct Watch;
  // Starts watching a task. on_late must be quick and must not wait for the task.
  std::shared_ptr<Watch> watch(Clock::time_point deadline, std::function<void()> on_late);
  // Ends the watch: true when the task ended in time; false when its late
  // action ran (if the action is running, this waits until it has ended).
  bool finish(const std::shared_ptr<Watch>& watch);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  std::vector<std::shared_ptr<Watch>> watches_;
  std::thread thread_;
};

}  // namespace kwest::web
