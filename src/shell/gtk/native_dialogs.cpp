#include "shell/gtk/native_dialogs.hpp"

#include <future>
#include <iostream>
#include <memory>

namespace tavo::gtk {

namespace fs = std::filesystem;

namespace {

// Takes ownership of done: it must come from new, and the signal closure deletes it when the
// handler is released.
template <class Done>
void on_response(GObject* dialog, Done* done) {
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GObject* self, gint response, gpointer data) {
        // One answer per dialog: the handler disconnects itself, then answers.
        auto* done_fn = static_cast<Done*>(data);
        // Matched by data, as the handler's id is not known here. GLib keeps the closure alive
        // while it runs, so done_fn can still be called after the disconnect.
        g_signal_handlers_disconnect_matched(self, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                             data);
        (*done_fn)(response);
      }),
      done, +[](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags(0));
}

// Case-blind glob for an extension: "nup" -> "*.[nN][uU][pP]".
std::string extension_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
    // Characters without case, such as digits, stay as they are: "7z" gives "*.7[zZ]". Only ASCII
    // letters are folded.
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

// Waits for an answer from the UI thread; a dialog torn down unanswered counts as cancelled.
template <class T>
T wait_for(std::future<T>& answer, T cancelled) {
  try {
    // Blocks the calling thread, so it must not be the one that runs the GTK loop.
    return answer.get();
  } catch (const std::future_error&) {
    return cancelled;
  }
}

}  // namespace

void prefer_dark_theme() {
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

void show_message_box(GtkWindow* parent, const shell::MessageRequest& request,
                      std::function<void(bool)> done) {
  const bool ask = request.kind == shell::MessageKind::ok_cancel;
  // The text goes in through "%s", so that a percent sign in it is not read as a format.
  GtkWidget* box = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      ask ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, ask ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
      "%s", request.text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), request.title.c_str());
  // Enter answers OK, as a system message box does; Escape and closing answer Cancel.
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  using Done = std::function<void(gint)>;
  on_response(G_OBJECT(box), new Done([box, done = std::move(done)](gint response) {
                // Only the OK response counts as true. Closing the box gives another response code
                // and so false.
                done(response == GTK_RESPONSE_OK);
                gtk_widget_destroy(box);
              }));
  gtk_widget_show(box);
}

void show_picker(GtkWindow* parent, const shell::PickRequest& request,
                 std::function<void(std::optional<fs::path>)> done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      request.title.c_str(), parent,
      request.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      request.folder ? "_Select" : "_Open", "_Cancel");
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_local_only(files, TRUE);
  for (const auto& filter : request.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& extension : filter.extensions)
      gtk_file_filter_add_pattern(f, extension_pattern(extension).c_str());
    gtk_file_chooser_add_filter(files, f);  // takes the floating reference
  }
  // Without a starting folder GTK opens on its recently used files, where a typed path often
  // leads nowhere: the home folder instead.
  gtk_file_chooser_set_current_folder(files,
                                      request.start ? request.start->c_str() : g_get_home_dir());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);

  using Done = std::function<void(gint)>;
  on_response(G_OBJECT(chooser), new Done([chooser, done = std::move(done)](gint response) {
                std::optional<fs::path> chosen;
                if (response == GTK_RESPONSE_ACCEPT) {
                  // A choice that is not a local file has no file name.
                  if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
                    chosen = fs::path(name);
                    g_free(name);
                  }
                }
                done(std::move(chosen));
                g_object_unref(chooser);
              }));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

std::optional<fs::path> NativeDialogs::pick(const shell::PickRequest& request) {
  if (ui_.is_current()) {
    // Waiting here would stop the very loop that shows the dialog.
    std::cerr << "[shell] a picker was asked for on the UI thread; answering none" << std::endl;
    return std::nullopt;
  }
  // Shared because std::function needs copyable captures and a promise can only be moved.
  auto answer = std::make_shared<std::promise<std::optional<fs::path>>>();
  auto future = answer->get_future();
  ui_.post([this, request, answer] {
    // Asked for on the UI thread at the moment of showing, since the window may go while the work
    // is queued.
    GtkWindow* parent = parent_();
    if (!parent) {
      answer->set_value(std::nullopt);  // the window is gone: nothing to show a dialog over
      return;
    }
    show_picker(parent, request,
                [answer](std::optional<fs::path> chosen) { answer->set_value(std::move(chosen)); });
  });
  return wait_for(future, std::optional<fs::path>{});
}

// Works as pick() does, with false standing for cancel. It is also the answer when the window is
// gone or the call comes from the UI thread.
bool NativeDialogs::message(const shell::MessageRequest& request) {
  if (ui_.is_current()) {
    std::cerr << "[shell] a message box was asked for on the UI thread; answering cancel"
              << std::endl;
    return false;
  }
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  ui_.post([this, request, answer] {
    GtkWindow* parent = parent_();
    if (!parent) {
      answer->set_value(false);
      return;
    }
    show_message_box(parent, request, [answer](bool ok) { answer->set_value(ok); });
  });
  return wait_for(future, false);
}

gboolean route_script_dialog(GtkWindow* parent, const char* title, WebKitScriptDialog* dialog) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  // Prompts and before-unload questions return FALSE here, which leaves them to the web view.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  shell::MessageRequest request;
  request.title = title ? title : "";
  request.text = webkit_script_dialog_get_message(dialog);
  request.kind =
      type == WEBKIT_SCRIPT_DIALOG_CONFIRM ? shell::MessageKind::ok_cancel : shell::MessageKind::ok;
  // Answered later: the page's script waits until the box is closed.
  webkit_script_dialog_ref(dialog);
  // The reference taken above keeps the dialog alive until this runs. A confirm's result has to be
  // set before the close, because closing is what lets the script go on with it.
  show_message_box(parent, request, [dialog, type](bool ok) {
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
      webkit_script_dialog_confirm_set_confirmed(dialog, ok);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  });
  // TRUE tells WebKit that the dialog is handled, so it does not show its own.
  return TRUE;
}

}  // namespace tavo::gtk
