#pragma once
// Events for the pages: every connected client has one stream (Server-Sent Events) and receives
// every event on it, until it names the events it wants (event.listen); from then on it receives
// only those. An event emitted while no stream is open is dropped.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "main/json.hpp"

namespace tavo::shell::http {

class EventHub {
 public:
  struct Stream {
    uint64_t id = 0;
    bool filtered = false;            // set by the first subscription
    std::set<std::string> events;     // what a filtered stream receives
    std::deque<std::string> pending;  // framed SSE messages
    bool closed = false;
  };

  enum class Next { message, idle, closed };

  // A new stream; its first message (event "__stream") names its id for the subscriptions.
  std::shared_ptr<Stream> open();
  // The client has gone.
  void close(const std::shared_ptr<Stream>& stream);
  // Ends every stream (the shell is closing).
  void close_all();

  // Starts or stops sending `event` on a stream; the first start makes the stream receive its
  // subscriptions only. With a marker, a start also puts the message "__listening" with that
  // marker on the stream: every event before it on the stream was emitted before the
  // subscription took effect, every event after it later, so the page hands a new listener
  // only what follows its marker. False when no open stream has that id.
  bool set_subscribed(uint64_t stream, const std::string& event, bool subscribed,
                      std::optional<uint64_t> marker = std::nullopt);

  // Safe from any thread; never waits on a client.
  void emit(const std::string& event, const Json& payload);

  // The stream's next framed message, waiting up to `timeout` for one.
  Next next(Stream& stream, std::string& message, std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<uint64_t, std::shared_ptr<Stream>> streams_;
  uint64_t next_id_ = 1;
  bool closing_ = false;
};

// One SSE message: "event: <name>\ndata: <data>\n\n".
std::string sse_message(const std::string& event, const std::string& data);

}  // namespace tavo::shell::http
