#pragma once
// The one main window: frameless and transparent, sized from the manifest, resizable from its
// own edges, moved by the page's drag region.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "main/json.hpp"
#include "shell/gtk/ui_thread.hpp"
#include "shell/shell.hpp"

namespace tavo::gtk {

class MainWindow : public shell::Window {
 public:
  // `on_destroyed` runs on the UI thread once the window is gone.
  MainWindow(UiThread ui, std::function<void()> on_destroyed)
      : ui_(ui), on_destroyed_(std::move(on_destroyed)) {}
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window (not shown yet) around the page's web view.
  void create(GtkWidget* web_view);
  void show();
  // Null once the window is gone.
  GtkWindow* gtk() const { return window_; }

  // For the back end, from any thread.
  void minimize() override;
  void restore() override;
  void close() override;

  // For the page's shell operations, on the UI thread.
  void toggle_maximize();
  void start_dragging();
  bool is_maximized() const;
  bool is_minimized() const { return iconified_; }
  Json inner_size() const;
  Json outer_position() const;
  std::string title() const;

 private:
  struct Press {
    guint button = 0;
    double x_root = 0, y_root = 0;
    guint32 time = 0;
    bool held = false;
  };

  void set_icon();
  // The resize edge under a point of the web view, if it is near the window's border.
  std::optional<GdkWindowEdge> edge_at(double x, double y) const;
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer);
  static void on_destroy(GtkWidget*, gpointer self);

  UiThread ui_;
  std::function<void()> on_destroyed_;
  GtkWindow* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  Press press_;
  bool iconified_ = false;
  bool edge_cursor_ = false;
};

}  // namespace tavo::gtk
