#pragma once
// The shell's own operations that the page may ask for by name, each checked against the
// window's permissions first.
#include <functional>
#include <string>
#include <string_view>

#include "main/json.hpp"
#include "main/result.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/page_events.hpp"

namespace tavo::gtk {

enum class Outcome {
  ok,       // body: the JSON result
  failed,   // body: the error text
  refused,  // body: the permission error
  unknown,  // body: the not-found text
};

using OperationAnswer = std::function<void(Outcome outcome, std::string body)>;

class ShellOperations {
 public:
  ShellOperations(MainWindow& window, PageEvents& events) : window_(window), events_(events) {}

  // UI thread. Answers exactly once: at once, or when a message box is closed.
  void run(const std::string& operation, std::string_view body, OperationAnswer answer);

  MainWindow& window() { return window_; }
  PageEvents& events() { return events_; }

 private:
  MainWindow& window_;
  PageEvents& events_;
};

}  // namespace tavo::gtk
