#pragma once
// A loopback HTTP server for the tests that run curl (the real one, or the stand-in under
// Wine): plain sockets, so it runs in the test process on POSIX and on Windows alike. Each path
// answers a fixed status and body, or a body sent slowly, held half-way, stalled or endless;
// a folder, when given, answers every other path with the file below it.
#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "fetch/standin_tools.hpp"
#include "main/hosting.hpp"

namespace tavo::testing {

class LoopbackServer {
 public:
  // With `root`, a path no route names answers the file below `root` (404 when there is none);
  // such a file whose path ends with one of `holds` is sent half, then held until release().
  explicit LoopbackServer(std::filesystem::path root = {}, std::vector<std::string> holds = {})
      : root_(std::move(root)), holds_(std::move(holds)) {
    use_standin_tools();  // what reaches the server is curl
#ifdef _WIN32
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 64);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~LoopbackServer() {
    stop();
#ifdef _WIN32
    ::WSACleanup();
#endif
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // The server no longer listens and every answer in progress ends; its port is then a closed one.
  void stop() {
    if (stopping_.exchange(true)) return;
    if (acceptor_.joinable()) acceptor_.join();
    close_socket(listener_);
    std::list<std::thread> handlers;
    {
      std::lock_guard lock(mutex_);
      handlers.swap(handlers_);
      // A send blocked on a client that reads no more returns once its socket is shut down.
      for (Socket client : clients_) ::shutdown(client, kShutBoth);
    }
    for (auto& handler : handlers) handler.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  HostingAddresses hosting() const { return {base(), base(), base()}; }

  void serve(const std::string& path, int status, std::string body, std::string type = "application/octet-stream") {
    route(path, Route{Kind::fixed, status, std::move(body), std::move(type)});
  }
  // Sends 1 KiB every 100 ms of a body of `size` bytes, until the client goes away.
  void serve_slowly(const std::string& path, size_t size) {
    route(path, Route{Kind::slow, 200, std::string(size, 'z'), "application/octet-stream"});
  }
  // Sends `first` bytes of a body said to be `declared` long, then nothing more until the client
  // goes away.
  void serve_stalled(const std::string& path, size_t first, uint64_t declared) {
    Route r{Kind::stalled, 200, std::string(first, 's'), "application/octet-stream"};
    r.declared = declared;
    route(path, std::move(r));
  }
  // A body that never ends: sent as fast as the client takes it until it goes away, with a
  // Content-Length of `declared` bytes when given, else until the connection closes.
  void serve_endless(const std::string& path, std::optional<uint64_t> declared = std::nullopt) {
    Route r{Kind::endless, 200, "", "application/octet-stream"};
    r.declared = declared;
    route(path, std::move(r));
  }
  // Lets every held file finish.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
  }

  size_t hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count(requests_.begin(), requests_.end(), path));
  }
  // The paths asked for so far, in order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
#ifdef _WIN32
  using Socket = SOCKET;
  static constexpr Socket kNone = INVALID_SOCKET;
  static void close_socket(Socket& s) {
    if (s != kNone) ::closesocket(s);
    s = kNone;
  }
  static constexpr int kSendFlags = 0;
  static constexpr int kShutBoth = SD_BOTH;
  static void set_nonblocking(Socket s) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
  }
  static bool would_block() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }
#else
  using Socket = int;
  static constexpr Socket kNone = -1;
  static void close_socket(Socket& s) {
    if (s != kNone) ::close(s);
    s = kNone;
  }
  static constexpr int kSendFlags = MSG_NOSIGNAL;
  static constexpr int kShutBoth = SHUT_RDWR;
  static void set_nonblocking(Socket s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }
  static bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }
#endif

  enum class Kind { fixed, slow, stalled, endless, held };
  struct Route {
    Route(Kind k, int code, std::string data, std::string content_type)
        : kind(k), status(code), body(std::move(data)), type(std::move(content_type)) {}
    Kind kind;
    int status;
    std::string body;
    std::string type;
    std::optional<uint64_t> declared;
  };

  void route(const std::string& path, Route r) {
    std::lock_guard lock(mutex_);
    routes_.insert_or_assign(path, std::move(r));
  }

  // Whether `s` has something to read (or was closed), or room to write, within `ms`.
  static bool ready(Socket s, int ms, bool write) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    return ::select(static_cast<int>(s + 1), write ? nullptr : &set, write ? &set : nullptr, nullptr, &wait) > 0;
  }
  static bool readable(Socket s, int ms) { return ready(s, ms, false); }

  void accept_loop() {
    while (!stopping_) {
      if (!readable(listener_, 50)) continue;
      Socket client = ::accept(listener_, nullptr, nullptr);
      if (client == kNone) continue;
      // No send may block for good: a client whose process was ended may never be closed
      // (Wine keeps such sockets), and stop() must still end every answer.
      set_nonblocking(client);
      std::lock_guard lock(mutex_);
      clients_.insert(client);
      handlers_.emplace_back([this, client]() mutable {
        answer(client);
        std::lock_guard done(mutex_);
        clients_.erase(client);
        close_socket(client);
      });
    }
  }

  bool send_all(Socket s, const char* data, size_t size) const {
    while (size > 0) {
      if (stopping_) return false;
      const int n = ::send(s, data, static_cast<int>(std::min<size_t>(size, 1 << 16)), kSendFlags);
      if (n < 0 && would_block()) {
        ready(s, 50, true);
        continue;
      }
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool send_text(Socket s, const std::string& text) const { return send_all(s, text.data(), text.size()); }

  // Waits until the client goes away or the server stops; with `until_release`, also until release().
  void wait_for_client(Socket s, bool until_release) {
    while (!stopping_) {
      {
        std::lock_guard lock(mutex_);
        if (until_release && released_) return;
      }
      if (readable(s, 50)) {
        char c;
        const int n = ::recv(s, &c, 1, 0);
        if (n == 0 || (n < 0 && !would_block())) return;
      }
    }
  }

  std::optional<std::string> read_target(Socket s) {
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      if (stopping_) return std::nullopt;
      if (!readable(s, 50)) continue;
      char buffer[4096];
      const int n = ::recv(s, buffer, sizeof buffer, 0);
      if (n < 0 && would_block()) continue;
      if (n <= 0) return std::nullopt;
      head.append(buffer, static_cast<size_t>(n));
    }
    const size_t start = head.find(' ');
    const size_t end = start == std::string::npos ? start : head.find(' ', start + 1);
    if (end == std::string::npos) return std::nullopt;
    std::string target = head.substr(start + 1, end - start - 1);
    return target.substr(0, target.find('?'));
  }

  std::optional<Route> file_route(const std::string& path) {
    if (root_.empty() || path.find("..") != std::string::npos) return std::nullopt;
    const std::filesystem::path file = root_ / std::filesystem::path(path.substr(1)).make_preferred();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    Route r{Kind::fixed, 200, std::string(std::istreambuf_iterator<char>(in), {}), "application/octet-stream"};
    for (const std::string& suffix : holds_)
      if (path.ends_with(suffix)) r.kind = Kind::held;
    return r;
  }

  static std::string head_of(const Route& r, std::optional<uint64_t> length) {
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + (r.status < 400 ? " OK" : " Error") +
                       "\r\nContent-Type: " + r.type + "\r\nConnection: close\r\n";
    if (length) head += "Content-Length: " + std::to_string(*length) + "\r\n";
    return head + "\r\n";
  }

  void answer(Socket s) {
    auto path = read_target(s);
    if (!path) return;
    std::optional<Route> r;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(*path);
      if (auto it = routes_.find(*path); it != routes_.end())
        r = it->second;
      else
        r = file_route(*path);
    }
    if (!r) r.emplace(Kind::fixed, 404, "not found", "text/plain");
    send_route(s, *r);
  }

  void send_route(Socket s, const Route& r) {
    switch (r.kind) {
      case Kind::fixed:
        if (send_text(s, head_of(r, r.body.size()))) send_text(s, r.body);
        break;
      case Kind::slow:
        if (!send_text(s, head_of(r, r.body.size()))) return;
        for (size_t sent = 0; sent < r.body.size() && !stopping_;) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          const size_t n = std::min<size_t>(1024, r.body.size() - sent);
          if (!send_all(s, r.body.data() + sent, n)) return;
          sent += n;
        }
        break;
      case Kind::held: {
        const size_t half = r.body.size() / 2;
        if (!send_text(s, head_of(r, r.body.size())) || !send_all(s, r.body.data(), half)) return;
        wait_for_client(s, true);
        if (!stopping_) send_all(s, r.body.data() + half, r.body.size() - half);
        break;
      }
      case Kind::stalled:
        if (send_text(s, head_of(r, r.declared)) && send_text(s, r.body)) wait_for_client(s, false);
        break;
      case Kind::endless: {
        if (!send_text(s, head_of(r, r.declared))) return;
        const std::string chunk(1 << 16, 'e');
        while (!stopping_ && send_text(s, chunk)) {
        }
        break;
      }
    }
  }

  std::filesystem::path root_;
  Socket listener_ = kNone;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::list<std::thread> handlers_;
  std::set<Socket> clients_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> holds_;
  bool released_ = false;
  std::vector<std::string> requests_;
};

}  // namespace tavo::testing
