#include "shell/http/http_shell.hpp"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "main/format.hpp"
#include "shell/http/connection_threads.hpp"
#include "shell/http/request_guard.hpp"
#include "shell/manifest.hpp"

namespace tavo::shell::http {

namespace {

constexpr const char* kHost = "127.0.0.1";
// Every open connection has a thread of its own (an event stream, a command waiting for the
// UI thread, a slow client), so none waits behind another; past this many, new ones wait.
constexpr size_t kMaxConnectionThreads = 256;
// An idle kept-alive connection holds its thread this long, and so delays the end of the
// program by up to as much once the window is closed.
constexpr time_t kKeepAliveSeconds = 1;
// A request whose next bytes do not come within this time is dropped, and so is an answer the
// client does not take.
constexpr time_t kReadTimeoutSeconds = 5;
constexpr time_t kWriteTimeoutSeconds = 5;

}  // namespace

HttpShell::HttpShell(Hooks hooks, std::string token, PageFiles files)
    : hooks_(std::move(hooks)),
      token_(std::move(token)),
      files_(std::move(files)),
      window_([this] { ui_.post([this] { destroy_window(); }); }),
      server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new ConnectionThreads(kMaxConnectionThreads); };
  server_->set_payload_max_length(kMaxBody);
  server_->set_keep_alive_timeout(kKeepAliveSeconds);
  server_->set_read_timeout(kReadTimeoutSeconds);
  server_->set_write_timeout(kWriteTimeoutSeconds);
}

HttpShell::~HttpShell() {
  stop_server();
}

Result<std::unique_ptr<Shell>> HttpShell::create(Hooks hooks, const HttpOptions& options) {
  auto token = make_token();
  if (!token) return std::move(token).take_error();
  auto files = PageFiles::load();
  if (!files) return std::move(files).take_error();
  std::unique_ptr<HttpShell> shell(
      new HttpShell(std::move(hooks), std::move(*token), std::move(*files)));

  httplib::Server& server = *shell->server_;
  int port = options.port;
  if (port == 0)
    port = server.bind_to_any_port(kHost);
  else if (!server.bind_to_port(kHost, port))
    port = -1;
  if (port <= 0)
    return fail(fill("cannot listen on {}:{}",
                     {kHost, options.port == 0 ? "a free port" : std::to_string(options.port)}));
  shell->port_ = port;
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  shell->policy_ = manifest::content_security_policy(origin, manifest::script_sha256_base64());
  shell->install_routes();

  shell->listener_ = std::thread([&server] { server.listen_after_bind(); });
  // Announce the address only once requests are taken; stop() also needs a running server.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server.is_running()) {
    if (std::chrono::steady_clock::now() > deadline)
      return fail(fill("cannot listen on {}", {origin}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::cout << "listening " << origin << " token " << shell->token_ << std::endl;
  return std::unique_ptr<Shell>(std::move(shell));
}

void HttpShell::emit(const std::string& event, const Json& payload) {
  events_.emit(event, payload);
}

void HttpShell::post_ui(std::function<void()> work) {
  ui_.post(std::move(work));
}

void HttpShell::exit(int code) {
  ui_.post([this, code] {
    exit_code_ = code;
    destroy_window();
  });
}

void HttpShell::destroy_window() {
  if (destroyed_) return;
  destroyed_ = true;
  if (hooks_.on_window_event) hooks_.on_window_event(WindowEvent::destroyed);
  ui_.stop();
}

void HttpShell::stop_server() {
  closing_ = true;
  events_.close_all();
  if (listener_.joinable()) {
    server_->stop();
    listener_.join();
  }
}

Status HttpShell::run() {
  ui_.run();
  stop_server();
  if (exit_code_ != 0) {
    // The caller ends the process with 0 after the loop; an exit code asked for must win.
    std::cout.flush();
    std::_Exit(exit_code_);
  }
  return {};
}

}  // namespace tavo::shell::http
