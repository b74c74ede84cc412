#include "shell/gtk/ui_thread.hpp"

#include <glib.h>

#include <exception>
#include <iostream>

namespace tavo::gtk {

namespace {

gboolean run_once(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  // Nothing may unwind through the main loop's C frames.
  try {
    (*work)();
  } catch (const std::exception& e) {
    std::cerr << "[shell] work on the UI thread failed: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "[shell] work on the UI thread failed" << std::endl;
  }
  return G_SOURCE_REMOVE;
}

void destroy_work(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void UiThread::post(std::function<void()> work) const {
  // One priority for every queued item keeps them in the order they were posted.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(work)),
                  destroy_work);
}

}  // namespace tavo::gtk
