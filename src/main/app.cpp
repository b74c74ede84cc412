/*
 * Runs queued work on two thread pools, one for tasks and one for blocking jobs, and passes events
 * to the shell when one is attached.
 */
#include "main/app.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <thread>

namespace tavo {

struct App::Runtime {
  asio::thread_pool tasks{std::max(2u, std::thread::hardware_concurrency())};
  asio::thread_pool blocking{4};
};

App::App() : runtime_(std::make_unique<Runtime>()) {}

App::~App() { join_runtime(); }

void App::emit(const std::string& event, const Json& payload) {
  if (shell_) shell_->emit(event, payload);
}

void App::run_task(std::function<void()> work) { asio::post(runtime_->tasks, std::move(work)); }

void App::run_blocking(std::function<void()> work) {
  asio::post(runtime_->blocking, std::move(work));
}

// A task may wait on a blocking job, so the blocking pool must outlast the tasks.
void App::join_runtime() {
  runtime_->tasks.join();
  runtime_->blocking.join();
}

}  // namespace tavo
