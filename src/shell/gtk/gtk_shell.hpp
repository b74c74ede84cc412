#pragma once
// The product's application shell: a GTK window with the page in a WebKitGTK web view.
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "main/result.hpp"
#include "shell/gtk/ipc_scheme.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/native_dialogs.hpp"
#include "shell/gtk/page_events.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/shell_operations.hpp"
#include "shell/gtk/ui_thread.hpp"
#include "shell/shell.hpp"

namespace tavo::gtk {

class GtkShell final : public shell::Shell {
 public:
  // Opens the display and builds the window and its web view; on the thread that runs it.
  static Result<std::unique_ptr<shell::Shell>> create(shell::Hooks hooks);

  void emit(const std::string& event, const Json& payload) override {
    events_.emit(event, payload);
  }
  void post_ui(std::function<void()> work) override { ui_.post(std::move(work)); }
  shell::Window& main_window() override { return window_; }
  shell::Dialogs& dialogs() override { return dialogs_; }
  void exit(int code) override;
  Status run() override;

 private:
  explicit GtkShell(shell::Hooks hooks);
  Status build();
  void window_gone();
  // Closes the window and makes run() report `error`.
  void stop_with(std::string error);

  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self);
  static void on_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                              gpointer self);

  UiThread ui_;
  shell::Hooks hooks_;
  MainWindow window_;
  NativeDialogs dialogs_;
  PageEvents events_;
  ShellOperations operations_;
  PageScheme page_;
  IpcScheme ipc_;
  WebKitWebView* view_ = nullptr;
  bool page_shown_ = false;  // the page has finished loading since the web process started
  bool looping_ = false;
  std::optional<std::string> error_;
  int exit_code_ = 0;
};

}  // namespace tavo::gtk
