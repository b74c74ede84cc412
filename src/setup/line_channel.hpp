#pragma once
// The channel between the engine's two pipe readers and the setup worker: lines in order of
// arrival, a bounded number of them held at once so a reader waits rather than piling up a
// fast engine's whole output.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavo::setup {

class LineChannel {
 public:
  explicit LineChannel(int senders, size_t capacity = 8192) : senders_(senders), capacity_(capacity) {}

  // Waits while the channel is full. False when the receiving side has gone: stop sending.
  bool send(std::vector<std::string> lines) {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return closed_ || queue_.size() < capacity_; });
    if (closed_) return false;
    for (auto& line : lines) queue_.push_back(std::move(line));
    ready_.notify_one();
    return true;
  }

  // One sender has finished.
  void sender_done() {
    std::lock_guard lock(mutex_);
    --senders_;
    ready_.notify_one();
  }

  struct Received {
    std::vector<std::string> lines;  // may be empty when the wait timed out
    bool ended = false;              // every sender has finished and nothing is left
  };

  // Takes what is queued, waiting at most `timeout` for something to arrive.
  Received receive(std::chrono::milliseconds timeout, size_t at_most) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return !queue_.empty() || senders_ == 0; });
    Received out;
    while (!queue_.empty() && out.lines.size() < at_most) {
      out.lines.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    out.ended = queue_.empty() && senders_ == 0;
    space_.notify_all();
    return out;
  }

  // Every sender has finished.
  bool ended() {
    std::lock_guard lock(mutex_);
    return senders_ == 0;
  }

  // The receiving side has gone; waiting senders give up.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
    space_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable space_;
  std::deque<std::string> queue_;
  int senders_;
  size_t capacity_;
  bool closed_ = false;
};

}  // namespace tavo::setup
