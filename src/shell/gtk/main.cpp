// tavo-launcher: the launcher in its GTK window.
#include "main/startup.hpp"
#include "shell/gtk/gtk_shell.hpp"

int main() {
  return tavo::launcher_main(tavo::gtk::GtkShell::create);
}
