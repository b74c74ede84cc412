/*
 * Hands functions from any thread to the one that sits in run(), through a deque guarded by a
 * mutex. Stopping is final: stopped_ is never reset, so later posts are refused and a later run()
 * returns at once.
 */
#include "shell/http/work_queue.hpp"

#include <exception>
#include <iostream>

namespace tavo::shell::http {

bool WorkQueue::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    queue_.push_back(std::move(work));
  }
  ready_.notify_one();
  return true;
}

void WorkQueue::run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
      // Tested before the queue is read, so a stop wins over work that is still waiting.
      if (stopped_) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      // Runs without the lock, so the work may itself call post() or stop() without a deadlock.
      work();
    } catch (const std::exception& e) {
      std::cerr << "[shell] work on the UI thread failed: " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "[shell] work on the UI thread failed" << std::endl;
    }
  }
}

void WorkQueue::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(queue_);
  }
  ready_.notify_all();
  // `dropped` dies here, outside the lock: its functions may hold replies that wake waiters.
}

}  // namespace tavo::shell::http
