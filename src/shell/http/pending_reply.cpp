#include "shell/http/pending_reply.hpp"

#include <chrono>

namespace tavo::shell::http {

void PendingReply::finish(int status, std::string body) {
  {
    std::lock_guard lock(mutex_);
    if (answer_) return;
    answer_ = HttpAnswer{status, std::move(body)};
  }
  done_.notify_all();
}

std::optional<HttpAnswer> PendingReply::wait(const std::atomic<bool>& closing) {
  std::unique_lock lock(mutex_);
  // The closing flag has no way to wake us, so look at it now and then.
  while (!answer_) {
    if (closing.load()) return std::nullopt;
    done_.wait_for(lock, std::chrono::milliseconds(100));
  }
  return answer_;
}

}  // namespace tavo::shell::http
