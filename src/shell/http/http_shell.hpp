#pragma once
// The loopback test shell: the same core and the same embedded page as the product's window,
// reached by a browser over HTTP on 127.0.0.1. The thread that calls run() is the UI thread;
// HTTP requests are answered on the server's threads, which hand every command to the UI thread
// and wait for its one reply.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "main/result.hpp"
#include "shell/http/event_hub.hpp"
#include "shell/http/http_options.hpp"
#include "shell/http/page_files.hpp"
#include "shell/http/recorded_window.hpp"
#include "shell/http/scripted_dialogs.hpp"
#include "shell/http/work_queue.hpp"
#include "shell/shell.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tavo::shell::http {

// A request body may be this large, however it is sent (a chunked body included).
inline constexpr size_t kMaxBody = 16u << 20;
// Event streams open at once; each holds a connection thread for as long as it is open.
inline constexpr size_t kMaxEventStreams = 64;

class HttpShell final : public Shell {
 public:
  // Binds 127.0.0.1 (on options.port, or a free port) and prints
  // "listening http://127.0.0.1:<port> token <token>" as the first line on standard output.
  static Result<std::unique_ptr<Shell>> create(Hooks hooks, const HttpOptions& options);
  ~HttpShell() override;

  void emit(const std::string& event, const Json& payload) override;
  void post_ui(std::function<void()> work) override;
  Window& main_window() override { return window_; }
  Dialogs& dialogs() override { return dialogs_; }
  void exit(int code) override;
  Status run() override;

 private:
  HttpShell(Hooks hooks, std::string token, PageFiles files);

  // On the UI thread: the window is gone, so the loop ends.
  void destroy_window();
  void stop_server();

  // Routes (http_routes.cpp).
  void install_routes();
  bool allowed(const httplib::Request& request, httplib::Response& response) const;
  void serve_file(const httplib::Request& request, httplib::Response& response) const;
  void serve_events(const httplib::Request& request, httplib::Response& response);
  void call_command(const httplib::Request& request, std::string body, httplib::Response& response);
  void call_operation(const httplib::Request& request, const std::string& body, httplib::Response& response);
  void add_dialog_answers(const std::string& body, httplib::Response& response);

  Hooks hooks_;
  const std::string token_;
  const PageFiles files_;
  int port_ = 0;
  std::string policy_;
  WorkQueue ui_;
  EventHub events_;
  RecordedWindow window_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  std::atomic<bool> closing_{false};
  std::atomic<size_t> open_streams_{0};
  bool destroyed_ = false;  // UI thread only
  int exit_code_ = 0;       // UI thread only
};

}  // namespace tavo::shell::http
