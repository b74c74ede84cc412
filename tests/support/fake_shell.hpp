/*
 * Lets a test stand where the user and the window would be. The test queues picks through
 * fake_dialogs(), the code under test reaches the same object through dialogs(), and the test then
 * reads requests() and events(). Dialogs and events each have their own mutex, and both readers
 * return copies, so a result stays valid while more is recorded.
 */
#pragma once
// A shell without a window: dialogs answer from a queue and record what they were asked,
// events are recorded, UI work runs at once.
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace tavo::testing {

class FakeDialogs : public shell::Dialogs {
 public:
  // The next pick answers this (none: the user cancelled).
  void answer(std::optional<std::filesystem::path> choice) {
    std::lock_guard lock(mutex_);
    picks_.push_back(std::move(choice));
  }
  std::vector<shell::PickRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  std::optional<std::filesystem::path> pick(const shell::PickRequest& request) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // An empty queue answers like a cancelled dialog, so an unexpected pick does not block; the
    // request is already recorded.
    if (picks_.empty()) return std::nullopt;
    auto choice = picks_.front();
    picks_.pop_front();
    return choice;
  }
  bool message(const shell::MessageRequest&) override { return false; }

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<std::filesystem::path>> picks_;
  std::vector<shell::PickRequest> requests_;
};

class FakeWindow : public shell::Window {
 public:
  void minimize() override {}
  void restore() override {}
  void close() override {}
};

class FakeShell : public shell::Shell {
 public:
  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, payload);
  }
  // Runs on the caller's thread before post_ui returns, so a caller must not hold a lock that work
  // also takes.
  void post_ui(std::function<void()> work) override { work(); }
  shell::Window& main_window() override { return window_; }
  shell::Dialogs& dialogs() override { return dialogs_; }
  void exit(int) override {}
  Status run() override { return {}; }

  FakeDialogs& fake_dialogs() { return dialogs_; }
  std::vector<std::pair<std::string, Json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  FakeDialogs dialogs_;
  FakeWindow window_;
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace tavo::testing
