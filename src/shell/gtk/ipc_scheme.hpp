#pragma once
// The ipc scheme: the page's command calls (POST ipc://localhost/<command>) and shell operations
// (POST ipc://localhost/shell/<operation>), each with its JSON argument object as the body.
#include <webkit2/webkit2.h>

#include "shell/gtk/shell_operations.hpp"
#include "shell/gtk/ui_thread.hpp"
#include "shell/shell.hpp"

namespace tavo::gtk {

class IpcScheme {
 public:
  IpcScheme(UiThread ui, shell::Hooks& hooks, ShellOperations& operations)
      : ui_(ui), hooks_(hooks), operations_(operations) {}

  // UI thread, as WebKit calls scheme handlers.
  void handle(WebKitURISchemeRequest* request);

 private:
  UiThread ui_;
  shell::Hooks& hooks_;
  ShellOperations& operations_;
};

}  // namespace tavo::gtk
