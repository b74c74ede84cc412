#pragma once
// The GTK main loop's thread: where every widget call and every command dispatch happens.
#include <functional>
#include <thread>

namespace tavo::gtk {

class UiThread {
 public:
  // The calling thread becomes the UI thread; it is the one that later runs the main loop.
  UiThread() : id_(std::this_thread::get_id()) {}

  bool is_current() const { return std::this_thread::get_id() == id_; }

  // Queues work on the main loop, after everything queued before it. Safe from any thread.
  void post(std::function<void()> work) const;

  // Runs work at once on the UI thread, or queues it from any other.
  void run(std::function<void()> work) const {
    if (is_current())
      work();
    else
      post(std::move(work));
  }

 private:
  std::thread::id id_;
};

}  // namespace tavo::gtk
