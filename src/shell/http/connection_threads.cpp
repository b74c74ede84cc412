/*
 * Runs queued jobs on threads that are started on demand: enqueue adds a job and perhaps a thread,
 * and work takes jobs in order until shutdown. One mutex guards the queue, the thread list, the
 * idle count and the stop flag; jobs run outside it.
 */
#include "shell/http/connection_threads.hpp"

#include <exception>
#include <iostream>

namespace tavo::shell::http {

void ConnectionThreads::enqueue(std::function<void()> fn) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  jobs_.push_back(std::move(fn));
  // One idle thread and one queued job start nothing; a second job queued before the first is
  // taken starts another thread, if the cap allows.
  if (idle_ < jobs_.size() && threads_.size() < max_threads_) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::exception& e) {
      // The job waits for a thread that is there already.
      std::cerr << "[shell] cannot start a connection thread: " << e.what() << std::endl;
    }
  }
  lock.unlock();
  ready_.notify_one();
}

void ConnectionThreads::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Joined outside the lock, which the workers need in order to finish. A repeated call finds
    // the list empty.
    threads.swap(threads_);
  }
  ready_.notify_all();
  for (auto& thread : threads)
    if (thread.joinable()) thread.join();
}

void ConnectionThreads::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopping, and nothing is left to answer
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      std::cerr << "[shell] a connection failed: " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "[shell] a connection failed" << std::endl;
    }
  }
}

}  // namespace tavo::shell::http
