#pragma once
// The native dialogs: folder and file pickers and message boxes, shown modally over the main
// window. The page's alert and confirm go through the same message box.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "shell/gtk/ui_thread.hpp"
#include "shell/shell.hpp"

namespace tavo::gtk {

// The dialogs take the page's dark look: GTK's dark-theme preference for this process. It holds
// where the theme has a dark variant and no GTK_THEME names a variant; a desktop portal's
// picker follows the desktop instead. Once, after GTK is initialised.
void prefer_dark_theme();

// Shows a message box without blocking; `done` gets true only for OK. UI thread only.
void show_message_box(GtkWindow* parent, const shell::MessageRequest& request,
                      std::function<void(bool ok)> done);

// Shows a folder or file picker without blocking; `done` gets the chosen local path or none.
// UI thread only.
void show_picker(GtkWindow* parent, const shell::PickRequest& request,
                 std::function<void(std::optional<std::filesystem::path>)> done);

// The back end's dialogs: called from worker threads, they show on the UI thread and wait.
class NativeDialogs : public shell::Dialogs {
 public:
  // `parent` gives the main window, or null once it is gone.
  NativeDialogs(UiThread ui, std::function<GtkWindow*()> parent)
      : ui_(ui), parent_(std::move(parent)) {}

  std::optional<std::filesystem::path> pick(const shell::PickRequest& request) override;
  bool message(const shell::MessageRequest& request) override;

 private:
  UiThread ui_;
  std::function<GtkWindow*()> parent_;
};

// The page's alert and confirm as native message boxes titled `title`; a confirm is yes only
// for OK. Other script dialogs are left to the web view. For the web view's "script-dialog".
gboolean route_script_dialog(GtkWindow* parent, const char* title, WebKitScriptDialog* dialog);

}  // namespace tavo::gtk
