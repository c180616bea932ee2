/*
 * Workers take jobs from one shared queue under a mutex. spawn either wakes an idle worker or
 * starts a new thread. A worker returns only when stopping and the queue is empty, so the
 * destructor lets queued jobs drain before joining.
 */
#include "runtime/task_pool.hpp"

namespace kr {

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void TaskPool::spawn(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // Idle workers are compared against queued jobs including this one: with 2 idle and 3 queued, a
  // new thread starts.
  if (idle_ >= jobs_.size()) {
    wake_.notify_one();
  } else {
    workers_.emplace_back([this] { work(); });
  }
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
      continue;
    }
    if (stopping_) return;
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
  }
}

}  // namespace kr
