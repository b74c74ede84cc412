#pragma once
// The test shell's main window: no pixels, only the state a real window would have and the list
// of operations asked of it, which the tests read. Safe from any thread.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "main/json.hpp"
#include "shell/shell.hpp"

namespace tavo::shell::http {

class RecordedWindow final : public Window {
 public:
  // `destroy` is called once, on the first close: the shell then destroys the window.
  explicit RecordedWindow(std::function<void()> destroy) : destroy_(std::move(destroy)) {}

  void minimize() override;
  void restore() override;
  void close() override;
  void toggle_maximize();
  void start_dragging();

  bool is_minimized() const;
  bool is_maximized() const;
  Json inner_size() const;      // {"width", "height"} in logical pixels
  Json outer_position() const;  // {"x", "y"}

  // Every operation in the order asked: "minimize", "restore", "close", "toggle_maximize",
  // "start_dragging".
  std::vector<std::string> operations() const;

 private:
  void record(const char* operation);

  mutable std::mutex mutex_;
  std::function<void()> destroy_;
  std::vector<std::string> operations_;
  bool minimized_ = false;
  bool maximized_ = false;
  bool closed_ = false;
};

}  // namespace tavo::shell::http
