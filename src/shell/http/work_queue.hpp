#pragma once
// The shell's UI thread: the thread that calls run() works through the posted functions one at a
// time, in the order they were posted.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tavo::shell::http {

class WorkQueue {
 public:
  // Queues work behind what is queued already. False once the loop has ended: the work is
  // dropped unrun.
  bool post(std::function<void()> work);
  // Runs posted work until stop(). A function that throws is reported on standard error and the
  // loop goes on.
  void run();
  // Ends run() after the function that is running now; what is still queued is dropped.
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopped_ = false;
};

}  // namespace tavo::shell::http
