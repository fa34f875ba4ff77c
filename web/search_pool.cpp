/*
 * Runs searches on detached threads that take jobs from a shared queue. A request queues a job and
 * waits on it up to the limit, while a worker fills in the results and signals. Queue and jobs are
 * held by shared pointers, so either side may leave first. The queue's mutex and a job's are never
 * held together.
 */
#include "web/search_pool.h"

#include <thread>

namespace kwest::web {

struct SearchPool::Job {
  SearchQuery query;
  std::mutex mutex;
  std::condition_variable done_signal;
  bool abandoned = false;  // the request stopped waiting
  std::optional<SearchResults> results;
};

SearchPool::SearchPool(size_t threads, const SearchFunctionMaker& make) : queue_(std::make_shared<Queue>()) {
  for (size_t i = 0; i < threads; ++i) std::thread(work, queue_, make()).detach();
}

SearchPool::~SearchPool() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->wake.notify_all();
}

void SearchPool::work(std::shared_ptr<Queue> queue, SearchFunction search) {
  while (true) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(queue->mutex);
      queue->wake.wait(lock, [&queue] { return queue->stopping || !queue->jobs.empty(); });
      // Tested before a job is taken, so jobs still queued at the stop are not run.
      if (queue->stopping) return;
      job = std::move(queue->jobs.front());
      queue->jobs.pop_front();
    }
    {
      std::lock_guard lock(job->mutex);
      if (job->abandoned) continue;
    }
    // Runs with no lock held, so the waiting request can give up meanwhile.
    SearchResults results = search(job->query);
    {
      std::lock_guard lock(job->mutex);
      job->results = std::move(results);
    }
    job->done_signal.notify_one();
  }
}

std::optional<SearchResults> SearchPool::search(const SearchQuery& query, std::chrono::milliseconds limit) {
  auto job = std::make_shared<Job>();
  job->query = query;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->jobs.push_back(job);
  }
  queue_->wake.notify_one();
  std::unique_lock lock(job->mutex);
  // The predicate also catches results that were stored before the wait began.
  if (!job->done_signal.wait_for(lock, limit, [&job] { return job->results.has_value(); })) {
    job->abandoned = true;
    return std::nullopt;
  }
  return std::move(job->results);
}

}  // namespace kwest::web
