#pragma once
// A loopback HTTP server for the update tests: curl really runs against it. Each path answers
// a fixed status and body, or streams its body slowly so a download can be cancelled.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "main/hosting.hpp"

namespace tavo::testing {

class UpdateTestServer {
 public:
  UpdateTestServer() {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~UpdateTestServer() { stop(); }
  UpdateTestServer(const UpdateTestServer&) = delete;
  UpdateTestServer& operator=(const UpdateTestServer&) = delete;

  // The server no longer listens; its port is then a closed one.
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  HostingAddresses hosting() const { return {base(), base(), base()}; }

  void serve(const std::string& path, int status, std::string body, std::string type = "application/octet-stream") {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{status, std::move(body), std::move(type), false};
  }
  // Sends 1 KiB every 100 ms of a body of `size` bytes, until the client goes away.
  void serve_slowly(const std::string& path, size_t size) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{200, std::string(size, 'z'), "application/octet-stream", true};
  }
  size_t hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
  }

 private:
  struct Route {
    int status = 404;
    std::string body;
    std::string type;
    bool slow = false;
  };

  void answer(const httplib::Request& request, httplib::Response& response) {
    Route route;
    {
      std::lock_guard lock(mutex_);
      ++hits_[request.path];
      auto it = routes_.find(request.path);
      if (it == routes_.end()) {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
      }
      route = it->second;
    }
    response.status = route.status;
    if (!route.slow) {
      response.set_content(route.body, route.type.c_str());
      return;
    }
    auto body = std::make_shared<std::string>(std::move(route.body));
    response.set_content_provider(body->size(), route.type.c_str(),
                                  [this, body](size_t offset, size_t length, httplib::DataSink& sink) {
                                    if (stopping_) return false;
                                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                    const size_t n = std::min<size_t>(length, 1024);
                                    return sink.write(body->data() + offset, n);
                                  });
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::map<std::string, size_t> hits_;
};

}  // namespace tavo::testing
