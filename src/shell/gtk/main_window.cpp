/*
 * Creates the top-level window around the web view and stands in for the frame that an undecorated
 * window lacks. Pointer events on the view are looked at here first: near the border they set a
 * resize cursor or start a resize, elsewhere they go on to the page. on_press() records each
 * single press in press_, which start_dragging() needs when the page asks for a move. After
 * on_destroy() the pointers are null, and the methods that use the window check for that.
 */
#include "shell/gtk/main_window.hpp"

#include <array>
#include <iostream>
#include <string>

#include "shell/manifest.hpp"

namespace tavo::gtk {

namespace {

// How far in from the window's border a press starts a resize; corners reach further so that
// they can be hit beside the page's rounded frame.
constexpr double kBorder = 6;
constexpr double kCorner = 14;

// The sizes handed to the window manager; it picks the one it shows.
constexpr std::array kIconSizes = {16, 24, 32, 48, 64, 128, 256};

// These are CSS cursor names, which GDK looks up in the cursor theme.
const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  return "default";
}

// Covers the three main buttons. The cast is needed because combining the flags with | gives a
// plain integer.
constexpr auto kButtonsHeld =
    GdkModifierType(GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK);

}  // namespace

// The handlers go before the window does, so that destroying it here does not call on_destroyed_
// into an owner that is itself being torn down. If the window is already gone, both pointers are
// null and nothing is left to do.
MainWindow::~MainWindow() {
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void MainWindow::create(GtkWidget* web_view) {
  const auto& config = manifest::kMainWindow;
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = GTK_WINDOW(widget);
  gtk_window_set_title(window_, std::string(config.title).c_str());
  gtk_window_set_role(window_, std::string(config.label).c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  // The mask makes GTK read only the minimum size; the zeroes in the other fields have no effect.
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (config.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_resizable(window_, config.resizable);
  // The page draws its own frame with round corners; outside it the desktop shows. The shadow
  // is the compositor's, where there is one.
  if (config.transparent) {
    // The visual has to be set before the window is realised. A screen without an alpha visual
    // gives null, and the window keeps its default one.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
      gtk_widget_set_visual(widget, rgba);
    // Keeps GTK from painting the theme's background, which would cover the transparent parts.
    gtk_widget_set_app_paintable(widget, TRUE);
    g_signal_connect(widget, "draw", G_CALLBACK(on_draw), nullptr);
  }
  set_icon();

  view_ = web_view;
  gtk_container_add(GTK_CONTAINER(widget), web_view);
  // Motion must be reported even with no button down, or the resize cursor could not follow the
  // pointer.
  gtk_widget_add_events(web_view,
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  // Connected before the web view's own handlers, so that edge presses never reach the page.
  g_signal_connect(web_view, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(web_view, "button-release-event", G_CALLBACK(on_release), this);
  g_signal_connect(web_view, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_state), this);
  // Covers each way the window can go. No delete-event handler is connected here, so by GTK's
  // default a close request from the window manager destroys the window as close() does.
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);
}

void MainWindow::show() {
  if (window_) gtk_widget_show_all(GTK_WIDGET(window_));
}

void MainWindow::set_icon() {
  const manifest::Asset* asset = manifest::find_asset("/icon.png");
  if (!asset) return;
  const std::string png = manifest::asset_content(*asset);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // Holds the first failure only. After a failed write the close below gets a null pointer
  // instead, because a GError that is already set must not be set again.
  GError* error = nullptr;
  bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                      png.size(), &error);
  // The loader must be closed even after a failed write.
  read = gdk_pixbuf_loader_close(loader, read ? &error : nullptr) && read;
  // Borrowed from the loader, so it is valid only until the loader is released at the end.
  GdkPixbuf* picture = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (picture) {
    GList* icons = nullptr;
    // Each icon is scaled to a square, so a picture that is not square gets stretched.
    for (int size : kIconSizes)
      icons =
          g_list_append(icons, gdk_pixbuf_scale_simple(picture, size, size, GDK_INTERP_BILINEAR));
    gtk_window_set_icon_list(window_, icons);
    // The window keeps its own references; the list and the references made here are released.
    g_list_free_full(icons, g_object_unref);
  } else {
    // The loader can also end without an error and without a picture, so error may be null here.
    std::cerr << "[shell] the window icon could not be read: "
              << (error ? error->message : "not a picture") << std::endl;
  }
  if (error) g_error_free(error);
  g_object_unref(loader);
}

void MainWindow::minimize() {
  ui_.run([this] {
    // Checked inside the closure, on the UI thread, because the window may go before the work
    // runs.
    if (window_) gtk_window_iconify(window_);
  });
}

void MainWindow::restore() {
  ui_.run([this] {
    if (!window_) return;
    // Undoing the minimising does not promise focus; present() then asks for the window to be
    // raised.
    gtk_window_deiconify(window_);
    gtk_window_present(window_);
  });
}

void MainWindow::close() {
  ui_.run([this] {
    // Destroying runs on_destroy(), which clears window_, so a second close() does nothing.
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  });
}

void MainWindow::toggle_maximize() {
  if (!window_) return;
  if (gtk_window_is_maximized(window_))
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
}

void MainWindow::start_dragging() {
  // The page asks after its own mousedown; a press already let go must not start a move.
  if (!window_ || !press_.held || press_.button != GDK_BUTTON_PRIMARY) return;
  // The window manager takes over the pointer, and the view may never see the release. Clearing
  // the flag makes each press good for one move at most.
  press_.held = false;
  // The page's request has no event of its own, so the position and time of the recorded press are
  // used.
  gtk_window_begin_move_drag(window_, press_.button, static_cast<gint>(press_.x_root),
                             static_cast<gint>(press_.y_root), press_.time);
}

bool MainWindow::is_maximized() const {
  return window_ && gtk_window_is_maximized(window_);
}

Json MainWindow::inner_size() const {
  int width = 0, height = 0;
  // Without a window the size stays 0 by 0.
  if (window_) gtk_window_get_size(window_, &width, &height);
  return Json{{"width", width}, {"height", height}};
}

Json MainWindow::outer_position() const {
  int x = 0, y = 0;
  if (window_) gtk_window_get_position(window_, &x, &y);
  return Json{{"x", x}, {"y", y}};
}

std::string MainWindow::title() const {
  const char* title = window_ ? gtk_window_get_title(window_) : nullptr;
  return title ? title : "";
}

std::optional<GdkWindowEdge> MainWindow::edge_at(double x, double y) const {
  if (!window_ || !view_ || !gtk_window_get_resizable(window_) || gtk_window_is_maximized(window_))
    return std::nullopt;
  const double width = gtk_widget_get_allocated_width(view_);
  const double height = gtk_widget_get_allocated_height(view_);
  // Both sides are six pixels deep: in a view 800 wide, x from 0 to 5 is left and from 794 to 799
  // is right.
  const bool left = x < kBorder, right = x >= width - kBorder;
  const bool top = y < kBorder, bottom = y >= height - kBorder;
  const bool near_left = x < kCorner, near_right = x >= width - kCorner;
  const bool near_top = y < kCorner, near_bottom = y >= height - kCorner;
  // Corners are tested before sides, because a corner point is on a side as well. The point (3,
  // 10) is left and near the top, so it is north-west; (3, 20) is only left, so it is west; (10,
  // 10) is on no side and gives none.
  if ((top && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((top && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

gboolean MainWindow::on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;  // double clicks belong to the page
  // Recorded before the edge test and for any button; start_dragging() later checks which button
  // it was.
  self->press_ = Press{event->button, event->x_root, event->y_root, event->time, true};
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  auto edge = self->edge_at(event->x, event->y);
  if (!edge) return FALSE;
  // The press now belongs to the resize, so start_dragging() must not also begin a move with it.
  self->press_.held = false;
  gtk_window_begin_resize_drag(self->window_, *edge, event->button,
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                               event->time);
  return TRUE;
}

gboolean MainWindow::on_release(GtkWidget*, GdkEventButton*, gpointer data) {
  // The release of any button clears the flag, not only that of the recorded one.
  static_cast<MainWindow*>(data)->press_.held = false;
  return FALSE;
}

gboolean MainWindow::on_motion(GtkWidget* view, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (event->state & kButtonsHeld) return FALSE;  // a drag inside the page goes on undisturbed
  GdkWindow* surface = gtk_widget_get_window(view);
  auto edge = self->edge_at(event->x, event->y);
  if (edge) {
    GdkCursor* cursor =
        gdk_cursor_new_from_name(gdk_window_get_display(surface), cursor_name(*edge));
    gdk_window_set_cursor(surface, cursor);
    // The surface holds its own reference. The cursor may be null if the theme lacks the name.
    if (cursor) g_object_unref(cursor);
    self->edge_cursor_ = true;
    // Keeps the motion from the page, which could otherwise put its own cursor over the resize
    // cursor.
    return TRUE;
  }
  // Done once on leaving the edge; resetting on each motion would fight with the page's own
  // cursor.
  if (self->edge_cursor_) {
    // The page sets its own cursor again as the pointer moves on.
    gdk_window_set_cursor(surface, nullptr);
    self->edge_cursor_ = false;
  }
  return FALSE;
}

gboolean MainWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // Kept from the event because GTK 3 has no call that asks a window whether it is minimised.
  static_cast<MainWindow*>(data)->iconified_ = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  return FALSE;
}

gboolean MainWindow::on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  // Clear to transparent; the web view paints the page over it.
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  // SOURCE replaces the pixels, alpha included. With the default OVER, painting a fully
  // transparent colour would change nothing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  return FALSE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Cleared before the callback, so that code it reaches sees a null gtk() and does not touch the
  // dying window.
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->press_ = Press{};
  self->on_destroyed_();
}

}  // namespace tavo::gtk
