/*
 * Builds the launcher's GTK window around a web view and runs it until the window is gone, turning
 * failures on the way into the result of run(). create() starts GTK and builds the parts; run()
 * then loads the page and blocks in the GTK main loop. A fatal web view signal records an error
 * and closes the window, the window's end quits the loop, and run() reports what was recorded.
 */
#include "shell/gtk/gtk_shell.hpp"

#include <cstdlib>
#include <iostream>

#include "main/format.hpp"
#include "shell/gtk/schemes.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/manifest.hpp"

namespace tavo::gtk {

// ipc_ keeps references to hooks_ and operations_, so both must stay declared before it.
GtkShell::GtkShell(shell::Hooks hooks)
    : hooks_(std::move(hooks)),
      window_(ui_, [this] { window_gone(); }),
      dialogs_(ui_, [this] { return window_.gtk(); }),
      events_(ui_),
      operations_(window_, events_),
      ipc_(ui_, hooks_, operations_) {}

Result<std::unique_ptr<shell::Shell>> GtkShell::create(shell::Hooks hooks) {
  g_set_prgname(std::string(manifest::kProductName).c_str());
  g_set_application_name(std::string(manifest::kMainWindow.title).c_str());
  // Unlike gtk_init, this returns on failure instead of ending the process, so the caller gets an
  // error.
  if (!gtk_init_check(nullptr, nullptr))
    return fail("cannot open the display: GTK could not be initialised");
  prefer_dark_theme();
  std::unique_ptr<GtkShell> shell(new GtkShell(std::move(hooks)));
  Status built = shell->build();
  if (!built) return std::move(built).take_error();
  return std::unique_ptr<shell::Shell>(std::move(shell));
}

Status GtkShell::build() {
  register_schemes(page_, ipc_);
  view_ = create_web_view();
  if (!view_) return fail("cannot create the web view for the launcher's page");
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_gone), this);
  window_.create(GTK_WIDGET(view_));
  events_.attach(view_);
  return {};
}

Status GtkShell::run() {
  // Without a window nothing would call window_gone() to quit the loop, so it must not be entered.
  if (!window_.gtk()) return error_ ? Status(fail(*error_)) : Status();
  window_.show();
  const std::string start = std::string(kPageRoot) + std::string(manifest::kMainWindow.url);
  webkit_web_view_load_uri(view_, start.c_str());
  looping_ = true;
  gtk_main();
  looping_ = false;
  // A recorded error wins over an exit code.
  if (error_) return fail(*error_);
  if (exit_code_ != 0) {
    // The loop ends the process; an asked-for code must reach whoever started it.
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(exit_code_);
  }
  return {};
}

// With the window up, exit(3) closes it, window_gone() quits the loop and run() ends the process
// with 3; exit(0) lets run() return normally.
void GtkShell::exit(int code) {
  ui_.run([this, code] {
    exit_code_ = code;
    if (window_.gtk())
      window_.close();
    else if (looping_)
      gtk_main_quit();
  });
}

// The view is detached first, so events still queued are dropped instead of reaching a destroyed
// view.
void GtkShell::window_gone() {
  events_.attach(nullptr);
  view_ = nullptr;
  if (hooks_.on_window_event) hooks_.on_window_event(shell::WindowEvent::destroyed);
  if (looping_) gtk_main_quit();
}

void GtkShell::stop_with(std::string error) {
  // The first error is kept, as later ones may only follow from it.
  if (!error_) error_ = std::move(error);
  // Out of the web view's own signal first: the view goes with the window.
  ui_.post([this] { window_.close(); });
}

gboolean GtkShell::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  GtkWindow* parent = self->window_.gtk();
  if (!parent) return FALSE;
  return route_script_dialog(parent, gtk_window_get_title(parent), dialog);
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  // The listeners belonged to the previous page; events are dropped until the new one listens.
  if (event == WEBKIT_LOAD_STARTED) self->events_.forget_listeners();
  if (event == WEBKIT_LOAD_FINISHED) self->page_shown_ = true;
}

gboolean GtkShell::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                  gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  // A refused navigation is not a failure of the page.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  if (self->page_shown_) return FALSE;
  // A frameless window without its page could not even be closed.
  self->stop_with(fill("cannot load the launcher's page {}: {}", {uri ? uri : "", error->message}));
  // TRUE keeps WebKit from showing its own error page.
  return TRUE;
}

void GtkShell::on_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used too much memory"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "it was ended"
                                                                       : "it crashed";
  if (!self->page_shown_) {
    self->stop_with(fill("the web view's process ended before the page was shown: {}", {why}));
    return;
  }
  // The page held nothing of its own; it starts again where a new process can show it.
  std::cerr << "[shell] the web view's process ended (" << why << "); reloading the page"
            << std::endl;
  // Cleared so that a second crash before the reload finishes takes the branch above and stops,
  // rather than reloading without end.
  self->page_shown_ = false;
  webkit_web_view_reload(view);
}

}  // namespace tavo::gtk
