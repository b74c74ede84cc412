/*
 * Keeps the window's state as flags and logs each operation before applying it, all under one
 * mutex. Size and position are worked out from the maximised flag on request, so minimising does
 * not change them. Only close() reaches outside, through the callback.
 */
#include "shell/http/recorded_window.hpp"

#include "shell/manifest.hpp"

namespace tavo::shell::http {

namespace {

// The window sits on a screen of this size: centred when normal, covering it when maximised.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

}  // namespace

// Takes no lock itself: the callers already hold mutex_, which cannot be locked twice by one
// thread.
void RecordedWindow::record(const char* operation) {
  operations_.emplace_back(operation);
}

void RecordedWindow::minimize() {
  std::lock_guard lock(mutex_);
  record("minimize");
  minimized_ = true;
}

void RecordedWindow::restore() {
  std::lock_guard lock(mutex_);
  record("restore");
  minimized_ = false;
}

void RecordedWindow::close() {
  {
    std::lock_guard lock(mutex_);
    record("close");
    // A repeated close is still logged, but goes no further.
    if (closed_) return;
    closed_ = true;
  }
  // Runs after the lock is released, so the callback can use this window without a deadlock.
  destroy_();
}

void RecordedWindow::toggle_maximize() {
  std::lock_guard lock(mutex_);
  record("toggle_maximize");
  maximized_ = !maximized_;
}

void RecordedWindow::start_dragging() {
  std::lock_guard lock(mutex_);
  record("start_dragging");
}

bool RecordedWindow::is_minimized() const {
  std::lock_guard lock(mutex_);
  return minimized_;
}

bool RecordedWindow::is_maximized() const {
  std::lock_guard lock(mutex_);
  return maximized_;
}

Json RecordedWindow::inner_size() const {
  std::lock_guard lock(mutex_);
  if (maximized_) return Json{{"width", kScreenWidth}, {"height", kScreenHeight}};
  return Json{{"width", manifest::kMainWindow.width}, {"height", manifest::kMainWindow.height}};
}

Json RecordedWindow::outer_position() const {
  std::lock_guard lock(mutex_);
  if (maximized_) return Json{{"x", 0}, {"y", 0}};
  // Half the space left over goes on each side: a width of 1000 would give x = (1920 - 1000) / 2 =
  // 460.
  return Json{{"x", (kScreenWidth - manifest::kMainWindow.width) / 2},
              {"y", (kScreenHeight - manifest::kMainWindow.height) / 2}};
}

std::vector<std::string> RecordedWindow::operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

}  // namespace tavo::shell::http
