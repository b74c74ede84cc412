#pragma once
// One answer that another thread gives later (the UI thread, or a task of the async runtime),
// and the HTTP thread that waits for it.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace tavo::shell::http {

struct HttpAnswer {
  int status = 200;
  std::string body;
};

class PendingReply {
 public:
  // The first answer counts; later ones are dropped.
  void finish(int status, std::string body);
  // Waits for the answer; none once `closing` is set before it came (the window is gone and
  // the work may never run).
  std::optional<HttpAnswer> wait(const std::atomic<bool>& closing);

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<HttpAnswer> answer_;
};

}  // namespace tavo::shell::http
