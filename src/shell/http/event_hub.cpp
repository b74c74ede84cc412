/*
 * Keeps a queue of finished SSE messages for each open stream: emit appends to the queues that
 * want the event, and next hands them out one at a time. One mutex guards all streams, and one
 * condition variable serves them all, so a wake-up reaches every waiter and each looks at its own
 * stream again.
 */
#include "shell/http/event_hub.hpp"

namespace tavo::shell::http {

std::string sse_message(const std::string& event, const std::string& data) {
  return "event: " + event + "\ndata: " + data + "\n\n";
}

std::shared_ptr<EventHub::Stream> EventHub::open() {
  auto stream = std::make_shared<Stream>();
  std::lock_guard lock(mutex_);
  stream->id = next_id_++;
  // Queued before the stream is listed, so the id comes ahead of any event.
  stream->pending.push_back(sse_message("__stream", std::to_string(stream->id)));
  // After close_all a new stream starts closed and unlisted, so next reports closed at once.
  if (closing_)
    stream->closed = true;
  else
    streams_[stream->id] = stream;
  return stream;
}

void EventHub::close(const std::shared_ptr<Stream>& stream) {
  {
    std::lock_guard lock(mutex_);
    stream->closed = true;
    streams_.erase(stream->id);
  }
  changed_.notify_all();
}

void EventHub::close_all() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    for (auto& [id, stream] : streams_) stream->closed = true;
    streams_.clear();
  }
  changed_.notify_all();
}

bool EventHub::set_subscribed(uint64_t stream, const std::string& event, bool subscribed,
                              std::optional<uint64_t> marker) {
  {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(stream);
    if (it == streams_.end()) return false;
    if (!subscribed) {
      it->second->events.erase(event);
      return true;
    }
    // Nothing here clears this again: a stream that subscribes to one event and then drops it gets
    // no events, rather than all of them.
    it->second->filtered = true;
    it->second->events.insert(event);
    // Under the same hold as the change, so no emit falls between the two.
    if (marker) it->second->pending.push_back(sse_message("__listening", std::to_string(*marker)));
  }
  if (marker) changed_.notify_all();
  return true;
}

void EventHub::emit(const std::string& event, const Json& payload) {
  // A line break in the name would end the SSE field early.
  if (event.find_first_of("\r\n") != std::string::npos) return;
  const std::string message = sse_message(event, compact(payload));
  bool delivered = false;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, stream] : streams_) {
      if (!stream->filtered || stream->events.count(event)) {
        stream->pending.push_back(message);
        delivered = true;
      }
    }
  }
  if (delivered) changed_.notify_all();
}

EventHub::Next EventHub::next(Stream& stream, std::string& message,
                              std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return stream.closed || !stream.pending.empty(); });
  // Closing wins over what is still queued: a closed stream's remaining messages are not handed
  // out.
  if (!stream.pending.empty() && !stream.closed) {
    message = std::move(stream.pending.front());
    stream.pending.pop_front();
    return Next::message;
  }
  return stream.closed ? Next::closed : Next::idle;
}

}  // namespace tavo::shell::http
