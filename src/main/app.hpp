#pragma once
// The application handle every command receives: the managed state objects, the shell (events,
// window, dialogs) and the async runtime.
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "main/download_checks.hpp"
#include "main/download_limit.hpp"
#include "main/hosting.hpp"
#include "main/json.hpp"
#include "main/state_registry.hpp"
#include "shell/shell.hpp"

namespace tavo {

class App {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  StateRegistry& states() { return states_; }
  template <class T>
  std::shared_ptr<T> state() const {
    return states_.find<T>();
  }

  void attach_shell(shell::Shell* shell) { shell_ = shell; }
  shell::Shell& shell() { return *shell_; }
  bool has_shell() const { return shell_ != nullptr; }
  void emit(const std::string& event, const Json& payload);

  // Where the release list and the downloads come from; set once at start-up.
  const HostingAddresses& hosting() const { return hosting_; }
  void set_hosting(HostingAddresses hosting) { hosting_ = std::move(hosting); }
  // Rows that replace the upscaler files' sizes and digests; set once at start-up.
  const DownloadChecks& download_checks() const { return download_checks_; }
  void set_download_checks(DownloadChecks checks) { download_checks_ = std::move(checks); }
  // Where a download of unknown size stops; only tests lower it, so a body without end reaches
  // it soon.
  uint64_t unknown_size_limit() const { return unknown_size_limit_; }
  void set_unknown_size_limit(uint64_t limit) { unknown_size_limit_ = limit; }

  // Task commands run on the async runtime; blocking work goes to its second pool.
  void run_task(std::function<void()> work);
  void run_blocking(std::function<void()> work);

  // Runs work on the blocking pool and waits for its result (called from a task).
  template <class F>
  auto on_blocking_pool(F work) -> decltype(work()) {
    using R = decltype(work());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto result = task->get_future();
    run_blocking([task] { (*task)(); });
    return result.get();
  }

  // Waits for every queued task and blocking job (tests and shut-down).
  void join_runtime();

 private:
  struct Runtime;
  StateRegistry states_;
  shell::Shell* shell_ = nullptr;
  HostingAddresses hosting_;
  DownloadChecks download_checks_;
  uint64_t unknown_size_limit_ = kUnknownSizeLimit;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace tavo
