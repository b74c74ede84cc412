#pragma once
// The application shell: one interface, two implementations (gtk/ for the product's window,
// http/ for the loopback test shell), the same core behind both.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main/json.hpp"
#include "main/result.hpp"

namespace tavo::shell {

struct FileFilter {
  std::string name;                     // "NUP package"
  std::vector<std::string> extensions;  // without the dot: "nup"
};

struct PickRequest {
  std::string title;
  std::optional<std::filesystem::path> start;  // an existing folder, or none
  std::vector<FileFilter> filters;             // empty for a folder picker
  bool folder = true;
};

enum class MessageKind { ok, ok_cancel };

struct MessageRequest {
  std::string title;
  std::string text;
  MessageKind kind = MessageKind::ok;
};

// Native dialogs. They may be called from any thread except the UI thread; they show on the UI
// thread and block the caller until the user answers.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen path, or none when the user cancelled.
  virtual std::optional<std::filesystem::path> pick(const PickRequest& request) = 0;
  // True only when the user chose OK.
  virtual bool message(const MessageRequest& request) = 0;
};

// Operations on the one main window that the back end needs.
class Window {
 public:
  virtual ~Window() = default;
  virtual void minimize() = 0;
  virtual void restore() = 0;  // un-minimise and bring to the front
  virtual void close() = 0;
};

enum class WindowEvent { destroyed, other };

// One command call from the page: the name, the JSON arguments and the one reply.
struct Reply {
  // Called exactly once: a JSON answer, or an error text for the caller.
  std::function<void(bool ok, std::string body)> send;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Pushes a named event to the page. Safe from any thread.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  // Runs a function on the UI thread, after what is queued there already.
  virtual void post_ui(std::function<void()> work) = 0;
  virtual Window& main_window() = 0;
  virtual Dialogs& dialogs() = 0;
  // Ends the event loop and with it the process.
  virtual void exit(int code) = 0;
  // Runs the event loop until the window is gone; the shell's error text when it cannot run.
  virtual Status run() = 0;
};

}  // namespace tavo::shell

namespace tavo::shell {

// What start-up hands a shell: the command dispatcher and the window-event handler.
struct Hooks {
  // False when the name is not a command; the shell then answers with command_not_found.
  std::function<bool(const std::string& name, std::string_view body, Reply reply)> dispatch;
  std::function<void(WindowEvent event)> on_window_event;
};

}  // namespace tavo::shell
