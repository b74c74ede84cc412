// The GTK shell driven with hooks of its own: a script run in the page calls commands and shell
// operations, listens to events, tries what the content security policy forbids, tries to leave
// the page, and opens every kind of dialog, which the probe answers as a user would. What the
// page and the probe saw is checked once the window has closed.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "main/dispatcher.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/manifest.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// Runs in the page once it has loaded; reports everything with the command "report".
constexpr const char* kPageScript = R"js((async () => {
  const t = window.__TAVO__;
  const r = {};
  const settle = async (p) => { try { return { ok: await p }; } catch (e) { return { error: e, type: typeof e }; } };
  const pause = (ms) => new Promise((done) => setTimeout(done, ms));
  // Waits for what the check needs, never for a fixed time; the bound names what was missing.
  const until = async (holds, what) => {
    const end = Date.now() + 30000;
    while (!(await holds())) {
      if (Date.now() > end) throw `${what} did not happen within 30 s`;
      await pause(20);
    }
  };

  r.echo = await settle(t.invoke('echo', { a: [1, 'é'] }));
  r.later = await settle(t.invoke('later'));
  r.refused = await settle(t.invoke('refuse'));
  r.unknown = await settle(t.invoke('no_such_command'));
  r.odd_name = await settle(t.invoke('a b/ü%41'));

  r.version = await settle(t.shell('app.version'));
  r.name = await settle(t.shell('app.name'));
  r.title = await settle(t.shell('window.title'));
  r.size = await settle(t.shell('window.inner_size'));
  r.maximized = await settle(t.shell('window.is_maximized'));
  r.set_size = await settle(t.shell('window.set_size', { width: 10, height: 10 }));
  r.open_dialog = await settle(t.shell('dialog.open'));
  r.unknown_op = await settle(t.shell('window.fly'));
  r.bad_kind = await settle(t.shell('dialog.message', { text: 'x', kind: 'maybe' }));

  window.__step = 'events';
  const ticks = [];
  const stop = await t.listen('tick', (payload) => ticks.push(payload));
  await t.invoke('emit');
  await until(() => ticks.length >= 1, 'the first tick');
  stop();
  await t.invoke('emit');
  // Events arrive in the order they were emitted: once the echoes below are in, a tick that
  // still reached the stopped listener would be in too.
  const echoes = [];
  const early = [];
  await t.listen('self', (payload) => echoes.push(payload));
  await t.shell('event.emit', { event: 'self', payload: { x: 'y' } });
  // A second listener gets only what was emitted after it was registered.
  await t.listen('self', (payload) => early.push(payload));
  await t.shell('event.emit', { event: 'self', payload: { x: 'z' } });
  await until(() => echoes.length >= 2, 'the echoes');
  r.ticks = ticks;
  r.echoes = echoes;
  r.second = early;

  window.__step = 'policy';
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push({ directive: e.effectiveDirective, policy: e.originalPolicy }));
  const inline = document.createElement('script');
  inline.textContent = 'window.__inline = true;';
  document.head.appendChild(inline);
  r.inline_ran = window.__inline === true;
  try { eval('1'); r.eval_ran = true; } catch (e) { r.eval_ran = false; }
  r.fetch_page = (await settle(fetch('/index.html'))).type;
  await until(() => violations.length >= 3, 'three policy reports');
  r.violations = violations;
  const loads = (src) => new Promise((done) => {
    const picture = new Image();
    picture.onload = () => done(true);
    picture.onerror = () => done(false);
    picture.src = src;
  });
  r.icon_loads = await loads('/icon.png');
  r.missing_loads = await loads('/no/such/picture.png');

  window.__step = 'navigation';
  r.opened = window.open('https://example.invalid/') === null;
  location.href = 'https://example.invalid/';
  // The shell has decided once the probe saw the navigation asked for.
  await until(async () => (await t.invoke('navigations')).includes('https://example.invalid/'), 'the navigation request');
  r.location = location.href;

  window.__step = 'dialogs';
  alert('press OK');
  r.confirm_yes = confirm('say yes');
  r.confirm_no = confirm('say no');
  r.message_yes = await settle(t.shell('dialog.message', { title: 'Question', text: 'say yes', kind: 'ok_cancel' }));
  r.message_no = await settle(t.shell('dialog.message', { title: 'Question', text: 'say no', kind: 'ok_cancel' }));
  r.ask = await settle(t.invoke('ask'));
  r.pick_folder = await settle(t.invoke('pick_folder'));
  r.pick_nup = await settle(t.invoke('pick_nup'));
  r.pick_home = await settle(t.invoke('pick_home'));
  r.ui_pick = await settle(t.invoke('ui_pick'));

  window.__step = 'report';
  await t.invoke('report', r);
  await t.shell('window.close');
})().catch((e) => window.__TAVO__.invoke('report', { failed: `${e} (after ${window.__step})` }));
)js";

struct Findings {
  Json page;                     // what the page's script reported
  Json dialogs = Json::array();  // each dialog the probe answered, in order
  int destroyed = 0;             // destroyed events the hooks saw
  std::string run_error;         // empty when run() ended well
  fs::path folder;               // the pickers' starting folder
};

// The title of the picker asked for without a starting folder; the probe cancels it once it
// has seen where it opened.
constexpr const char* kNoStart = "pick without a start";

// Turns the null that GTK and GLib getters may return into an empty string, since building a
// std::string from a null pointer is undefined.
std::string text_of(const char* text) {
  return text ? text : "";
}

// Drives one shell from start to finish. run() blocks in the shell's loop while the page script,
// the dialog timer and the worker threads act on it. What they see gathers in findings_, which
// outlives the window because run() returns a copy.
class Probe {
 public:
  // Lays out what the pickers need: the folder "dump" to choose, the file "a.nup" that the package
  // filter accepts, and "b.txt" that it does not. The random suffix keeps two runs on one machine
  // apart.
  Probe() {
    std::random_device random;
    findings_.folder = fs::temp_directory_path() / ("tavo_shell_probe_" + std::to_string(random()));
    fs::create_directories(findings_.folder / "dump");
    std::ofstream(findings_.folder / "a.nup") << "nup";
    std::ofstream(findings_.folder / "b.txt") << "text";
  }
  ~Probe() {
    // The error_code overload keeps a failed clean-up from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(findings_.folder, ec);
  }

  // Returns early with only run_error and folder filled in when the shell cannot be created; page
  // then stays null, which page() below reports as a missing report. Otherwise it returns once the
  // loop has ended and the workers are joined.
  Findings run() {
    shell::Hooks hooks;
    hooks.dispatch = [this](const std::string& name, std::string_view body, shell::Reply reply) {
      return dispatch(name, body, std::move(reply));
    };
    hooks.on_window_event = [this](shell::WindowEvent event) {
      // Counts rather than sets a flag, so that a destroyed event sent twice would show.
      if (event == shell::WindowEvent::destroyed) ++findings_.destroyed;
    };
    auto made = gtk::GtkShell::create(hooks);
    if (!made) {
      findings_.run_error = made.error();
      return findings_;
    }
    // Borrowed: "made" keeps the shell alive until run() returns, so the pointer must not be used
    // after that.
    shell_ = made->get();
    // A cast to a reference throws if the shell's main window is of another type, instead of
    // leaving a null pointer for later. The lines below need the plain GtkWindow and the web view,
    // which is the window's direct child.
    auto& window = dynamic_cast<gtk::MainWindow&>(shell_->main_window());
    main_ = window.gtk();
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(main_));
    // The page's console on standard output tells what went wrong when a check fails.
    webkit_settings_set_enable_write_console_messages_to_stdout(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), this);
    // Seen before the shell's own handler decides, which it does in the same emission.
    const guint decide = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    // An emission hook is attached to the signal, not to one view, and stays until it is removed
    // by its id. It is taken away after the loop because it holds a pointer to this probe.
    const gulong hook = g_signal_add_emission_hook(decide, 0, on_decision, this, nullptr);
    // Dialogs are answered from a timer since alert() and confirm() hold the page's script until
    // they are closed, so the script could not answer them itself. The timer polls 20 times a
    // second.
    const guint answering = g_timeout_add(50, answer_dialogs, this);
    // The last resort at 120 s, well above the 30 s bound of a single wait in the page script, so
    // a stuck wait normally reports its own name first.
    deadline_ = g_timeout_add_seconds(120, give_up, this);
    Status ran = shell_->run();
    g_signal_remove_emission_hook(decide, hook);
    g_source_remove(answering);
    // Zero means give_up() has already run and its source is gone; removing it again would make
    // GLib complain about an unknown id.
    if (deadline_) g_source_remove(deadline_);
    if (!ran) findings_.run_error = ran.error();
    // Must come before "made" goes out of scope, as the workers use shell_, and before workers_ is
    // destroyed, as destroying a thread that is still joinable ends the process.
    for (auto& worker : workers_) worker.join();
    return findings_;
  }

 private:
  static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Probe*>(data);
    // Load events also come for the earlier stages, and a later load could finish too; probing_
    // lets the script start once and no more.
    if (event != WEBKIT_LOAD_FINISHED || self->probing_) return;
    self->probing_ = true;
    // The length -1 means the script ends at its null character. No callback is given: the result
    // comes back through the "report" command instead.
    webkit_web_view_evaluate_javascript(view, kPageScript, -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }

  // The values follow the signal's signature: 0 is the web view, 1 the decision, 2 its type.
  static gboolean on_decision(GSignalInvocationHint*, guint count, const GValue* params,
                              gpointer data) {
    // Requests for a new window have another decision type and are skipped. This matters because
    // the page calls window.open with the same address it later assigns to location.href:
    // recording both would end its wait before the real navigation was asked for.
    if (count < 3 || g_value_get_enum(&params[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
      return TRUE;
    auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&params[1]));
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    static_cast<Probe*>(data)->navigations_.push_back(
        text_of(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))));
    return TRUE;  // stays for every emission
  }

  // Ends a run that hangs. It first cancels the open dialogs, then leaves the loop, so run() can
  // go on to join the workers and the tests still get the findings gathered so far.
  static gboolean give_up(gpointer data) {
    auto* self = static_cast<Probe*>(data);
    // Returning G_SOURCE_REMOVE drops this source, so the id is cleared to keep run() from
    // removing it a second time.
    self->deadline_ = 0;
    // A dialog left open would hold its worker thread, and the probe's end, for ever.
    GList* windows = gtk_window_list_toplevels();
    // The list does not own its windows, and a response can destroy one of them, or another
    // further down. The extra references keep the pointers valid until g_list_free_full drops
    // them.
    for (GList* item = windows; item; item = item->next) g_object_ref(item->data);
    for (GList* item = windows; item; item = item->next)
      if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
        gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
    g_list_free_full(windows, g_object_unref);
    self->shell_->exit(0);
    return G_SOURCE_REMOVE;
  }

  // A worker thread that answers later, as task commands do.
  void later(std::function<void()> work) { workers_.emplace_back(std::move(work)); }

  // Answers the page's commands. Returning false leaves the name unclaimed, and the tests expect
  // the page to then get the command_not_found text. Work that waits for a dialog goes to a
  // worker, because the UI thread has to stay free to show and answer it.
  bool dispatch(const std::string& name, std::string_view body, shell::Reply reply) {
    const fs::path folder = findings_.folder;
    if (name == "echo") {
      reply.send(true, std::string(body));
    } else if (name == "later") {
      // The reply is captured by value, as the parameter is gone by the time the thread has slept.
      later([reply] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reply.send(true, R"({"late":true})");
      });
    } else if (name == "refuse") {
      reply.send(false, "That did not work.");
    } else if (name == "emit") {
      later([this, reply] {
        // Counts up per call: the first "emit" sends {"n":1}, the second {"n":2}. The second
        // follows stop() in the page, so a 2 in the reported ticks would mean that the stopped
        // listener was still called.
        shell_->emit("tick", Json{{"n", ++ticks_}});
        reply.send(true, "null");
      });
    } else if (name == "ask") {
      later([this, reply] {
        const bool ok =
            shell_->dialogs().message({"Question", "say yes", shell::MessageKind::ok_cancel});
        reply.send(true, ok ? "true" : "false");
      });
    } else if (name == "pick_folder" || name == "pick_nup" || name == "pick_home") {
      shell::PickRequest request;
      request.start = folder;
      if (name == "pick_folder") {
        request.title = "pick folder";
      } else if (name == "pick_home") {
        // The title doubles as the mark by which answer() knows that this picker is to be
        // cancelled.
        request.title = kNoStart;
        request.start.reset();
      } else {
        request.title = "Choose your .nup package";
        request.folder = false;
        request.filters = {{"NUP package", {"nup"}}};
      }
      // Takes a copy of the request, a local that ends with this call. The chosen path is sent
      // through Json so that quotes or backslashes in it are escaped.
      later([this, reply, request] {
        auto chosen = shell_->dialogs().pick(request);
        reply.send(true, chosen ? compact(Json(chosen->string())) : "null");
      });
    } else if (name == "ui_pick") {
      // On the UI thread a dialog cannot be waited for; the shell must refuse at once.
      auto chosen = shell_->dialogs().pick({"never shown", std::nullopt, {}, true});
      reply.send(true, chosen ? "\"shown\"" : "null");
    } else if (name == "navigations") {
      // The page polls this until the address it tried to go to turns up in the list.
      reply.send(true, compact(Json(navigations_)));
    } else if (name == "report") {
      // Parsing without exceptions turns a malformed body into a discarded value. That is not an
      // object, so page() fails the check instead of the shell's callback throwing.
      findings_.page = Json::parse(body, nullptr, false);
      reply.send(true, "null");
    } else {
      return false;
    }
    return true;
  }

  // Looks through the top-level windows on each tick and hands on those that are visible, are not
  // the main window and have not been answered. The "answered" mark is needed because a dialog may
  // still be listed on a later tick, where it would be recorded twice.
  static gboolean answer_dialogs(gpointer data) {
    auto* self = static_cast<Probe*>(data);
    GList* windows = gtk_window_list_toplevels();
    // Referenced for the same reason as in give_up(): answering a dialog may destroy it while the
    // list is still being walked.
    for (GList* item = windows; item; item = item->next) g_object_ref(item->data);
    for (GList* item = windows; item; item = item->next) {
      GtkWindow* window = GTK_WINDOW(item->data);
      if (window != self->main_ && gtk_widget_get_visible(GTK_WIDGET(window)) &&
          !g_object_get_data(G_OBJECT(window), "answered"))
        self->answer(window);
    }
    g_list_free_full(windows, g_object_unref);
    return G_SOURCE_CONTINUE;
  }

  // Light text on a dark background, as the theme draws the dialog.
  static bool drawn_dark(GtkWindow* dialog) {
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(dialog));
    GdkRGBA* background = nullptr;
    GdkRGBA text{};
    // The background comes back as an allocated copy that has to be freed, while the text colour
    // is written into the caller's struct.
    gtk_style_context_get(style, gtk_style_context_get_state(style), GTK_STYLE_PROPERTY_BACKGROUND_COLOR,
                          &background, nullptr);
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &text);
    auto lightness = [](const GdkRGBA& c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; };
    // Both halves must hold, with a gap between the limits. White text (1.0) on a grey of 0.2 in
    // each channel gives 0.2 and passes; a mid grey of 0.5 fails on either side. Without a
    // background colour the answer is false.
    const bool dark = background && lightness(*background) < 0.35 && lightness(text) > 0.65;
    if (background) gdk_rgba_free(background);
    return dark;
  }

  // Gathers what both kinds of dialog have in common. Call it before responding, while the dialog
  // is still shown with its parent and style.
  Json describe(GtkWindow* dialog) const {
    return Json{{"title", text_of(gtk_window_get_title(dialog))},
                {"modal", static_cast<bool>(gtk_window_get_modal(dialog))},
                {"over_main", gtk_window_get_transient_for(dialog) == main_},
                {"dark", drawn_dark(dialog)}};
  }

  // A message box is recorded and answered in one call. A file chooser takes several ticks, with
  // two marks on the dialog as its state: "seen" once it is recorded, "answered" once a response
  // is sent. In between, each tick asks for the wanted entry again until the chooser reports it.
  void answer(GtkWindow* dialog) {
    if (GTK_IS_MESSAGE_DIALOG(dialog)) {
      gchar* text = nullptr;
      g_object_get(dialog, "text", &text, nullptr);
      Json seen = describe(dialog);
      seen["kind"] = "message";
      seen["text"] = text_of(text);
      g_free(text);
      // Recorded before the response, so the order of the list is the order in which the dialogs
      // were answered.
      findings_.dialogs.push_back(seen);
      g_object_set_data(G_OBJECT(dialog), "answered", GINT_TO_POINTER(1));
      // The text of the dialog decides the button: "say no" is cancelled, while anything else,
      // such as "press OK" or "say yes", gets OK.
      const bool no = seen["text"].get<std::string>().find("say no") != std::string::npos;
      gtk_dialog_response(GTK_DIALOG(dialog), no ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
    } else if (GTK_IS_FILE_CHOOSER_DIALOG(dialog)) {
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      const bool folder =
          gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
      // The entry to choose follows from the chooser's own action, so a picker opened in the wrong
      // mode would return the wrong path and fail its test.
      const fs::path want = findings_.folder / (folder ? "dump" : "a.nup");
      if (!g_object_get_data(G_OBJECT(dialog), "seen")) {
        // The chooser takes its starting folder in the background; look once it has one.
        gchar* current = gtk_file_chooser_get_current_folder(chooser);
        const std::string start = text_of(current);
        g_free(current);
        // Leaves the dialog without a mark, so the next tick tries again.
        if (start.empty()) return;
        g_object_set_data(G_OBJECT(dialog), "seen", GINT_TO_POINTER(1));
        Json seen = describe(dialog);
        seen["kind"] = folder ? "folder" : "file";
        seen["start"] = start;
        seen["filters"] = Json::array();
        GSList* filters = gtk_file_chooser_list_filters(chooser);
        for (GSList* f = filters; f; f = f->next) {
          GVariant* shape = gtk_file_filter_to_gvariant(GTK_FILE_FILTER(f->data));
          const char* name = nullptr;
          GVariantIter* rules = nullptr;
          // Unpacks the filter's name and its list of (type, pattern) pairs. The "&s" strings are
          // borrowed from the variant, so they are copied into Json before it is released; the
          // iterator is allocated and freed separately.
          g_variant_get(shape, "(&sa(us))", &name, &rules);
          Json patterns = Json::array();
          guint32 type = 0;
          const char* pattern = nullptr;
          while (g_variant_iter_next(rules, "(u&s)", &type, &pattern)) patterns.push_back(pattern);
          g_variant_iter_free(rules);
          seen["filters"].push_back(Json{{"name", text_of(name)}, {"patterns", patterns}});
          g_variant_unref(shape);
        }
        // Frees the list alone; the filters in it belong to the chooser.
        g_slist_free(filters);
        findings_.dialogs.push_back(seen);
        // Cancelled in the same tick in which it is recorded, since its starting folder is what
        // the test wants to know. The other pickers go on to the choice below.
        if (seen["title"] == kNoStart) {
          g_object_set_data(G_OBJECT(dialog), "answered", GINT_TO_POINTER(1));
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
          return;
        }
      }
      // The listing also comes in the background; choose once the entry is there.
      gchar* chosen = gtk_file_chooser_get_filename(chooser);
      // The file name is null while nothing is selected, and may be another entry at first. For
      // "pick_nup" the chooser must report the path ending in "a.nup" before it is accepted;
      // accepting earlier could return something else.
      const bool ready = chosen && fs::path(chosen) == want;
      g_free(chosen);
      if (ready) {
        g_object_set_data(G_OBJECT(dialog), "answered", GINT_TO_POINTER(1));
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
      } else {
        // Harmless to repeat: a request made before the listing had the entry is simply made again
        // 50 ms later.
        gtk_file_chooser_select_filename(chooser, want.c_str());
      }
    }
  }

  shell::Shell* shell_ = nullptr;
  GtkWindow* main_ = nullptr;
  bool probing_ = false;
  // Source id of the give_up() timer, or 0 when there is none to remove.
  guint deadline_ = 0;
  // Atomic because it is raised on worker threads.
  std::atomic<int> ticks_{0};
  std::vector<std::string> navigations_;  // UI thread only
  // Added to while commands are dispatched, and joined at the end of run().
  std::vector<std::thread> workers_;
  Findings findings_;
};

// Opens the window once per process, on the first call, and shares the result among the tests,
// which may therefore run in any order or alone. The temporary Probe has deleted its folder by the
// time this returns, so the tests may compare paths but not open them.
const Findings& findings() {
  static const Findings seen = Probe().run();
  return seen;
}

// What the page reported; every check reads a missing finding as null.
const Json& page() {
  static const Json missing = Json::object();
  const auto& f = findings();
  // Checked again for every test that calls page(), so a failed run shows up in each of them with
  // its cause and not just as a list of null findings.
  EXPECT_EQ(f.run_error, "");
  EXPECT_TRUE(f.page.is_object()) << "the page's script did not report";
  if (!f.page.is_object()) return missing;
  EXPECT_FALSE(f.page.contains("failed")) << f.page.value("failed", "");
  return f.page;
}

// The shape the page's settle() gives a promise that was fulfilled.
Json ok(const Json& value) {
  return Json{{"ok", value}};
}
// The shape settle() gives a rejected promise. The type is part of it, so a command must reject
// with a plain string; an Error object with the same message would not match.
Json error(const std::string& text) {
  return Json{{"error", text}, {"type", "string"}};
}

TEST(GtkShell, AnswersCommandsWithResultsAndErrorTexts) {
  // A copy that is not const, here and in the tests below: operator[] then adds a null for a
  // missing key, and the comparison fails, whereas on a const Json a missing key is not allowed.
  Json r = page();
  EXPECT_EQ(r["echo"], ok(Json::parse(R"({"a":[1,"é"]})")));
  EXPECT_EQ(r["later"], ok(Json{{"late", true}}));  // answered from another thread
  EXPECT_EQ(r["refused"], error("That did not work."));
  EXPECT_EQ(r["unknown"], error(command_not_found("no_such_command")));
  // The name holds a space, a slash, a letter outside ASCII and a percent sequence, and has to
  // arrive unchanged. Decoded once too often, "%41" would become "A" and the text would name
  // another command.
  EXPECT_EQ(r["odd_name"], error(command_not_found("a b/ü%41")));
}

TEST(GtkShell, RunsGrantedOperationsAndRefusesTheRest) {
  Json r = page();
  EXPECT_EQ(r["version"], ok("0.1.4"));
  EXPECT_EQ(r["name"], ok("tavo-launcher"));
  EXPECT_EQ(r["title"], ok("TAVO DO2 recomp launcher"));
  EXPECT_EQ(r["size"], ok(Json{{"width", 980}, {"height", 660}}));
  EXPECT_EQ(r["maximized"], ok(false));
  EXPECT_EQ(r["set_size"], error(manifest::permission_error("main", "window.set_size")));
  EXPECT_EQ(r["open_dialog"], error(manifest::permission_error("main", "dialog.open")));
  // An operation that does not exist is reported as not found, unlike the two above, which exist
  // but are not granted to the window.
  EXPECT_EQ(r["unknown_op"], error(command_not_found("window.fly")));
  // Checks that the call was rejected with a string, and leaves the wording open.
  EXPECT_EQ(r["bad_kind"]["type"], "string");
}

TEST(GtkShell, DeliversEventsToListenersUntilTheyStop) {
  Json r = page();
  EXPECT_EQ(r["ticks"], Json::parse(R"([{"n":1}])"));
  EXPECT_EQ(r["echoes"], Json::parse(R"([{"x":"y"},{"x":"z"}])"));
  // The listener registered between the two emits must miss {"x":"y"}, even if that event is still
  // on its way when it registers.
  EXPECT_EQ(r["second"], Json::parse(R"([{"x":"z"}])"));
}

TEST(GtkShell, ServesThePageUnderItsSecurityPolicy) {
  Json r = page();
  const std::string policy =
      manifest::content_security_policy(manifest::kIpcOrigin, manifest::script_sha256_base64());
  EXPECT_EQ(r["inline_ran"], false);
  EXPECT_EQ(r["eval_ran"], false);
  // A blocked fetch rejects with a TypeError, whose typeof is "object". Had the fetch succeeded,
  // settle() would have set no type and this would be null.
  EXPECT_EQ(r["fetch_page"], "object");  // connect-src names the ipc channel only
  std::vector<std::string> directives;
  for (auto& v : r["violations"]) {
    directives.push_back(v["directive"]);
    EXPECT_EQ(v["policy"], policy);  // the policy the page was served with
  }
  // In the order the page tried them: the inline script element, eval, then fetch.
  EXPECT_EQ(directives, (std::vector<std::string>{"script-src-elem", "script-src", "connect-src"}));
  EXPECT_EQ(r["icon_loads"], true);
  // The counterpart of the icon: it shows that an unknown path ends in an error, so the load above
  // was not a matter of every path succeeding.
  EXPECT_EQ(r["missing_loads"], false);
}

TEST(GtkShell, StaysOnThePage) {
  Json r = page();
  // The page stores whether window.open returned null, so true means that no window was opened.
  EXPECT_EQ(r["opened"], true);
  EXPECT_EQ(r["location"], "tavo://localhost/index.html");
}

TEST(GtkShell, ShowsNativeMessageBoxesForThePageAndTheBackEnd) {
  Json r = page();
  EXPECT_EQ(r["confirm_yes"], true);
  EXPECT_EQ(r["confirm_no"], false);
  EXPECT_EQ(r["message_yes"], ok(true));
  EXPECT_EQ(r["message_no"], ok(false));
  EXPECT_EQ(r["ask"], ok(true));  // from a worker thread
  Json dialogs = findings().dialogs;
  std::vector<std::string> texts;
  for (auto& d : dialogs) {
    if (d["kind"] != "message") continue;
    texts.push_back(d["text"]);
    EXPECT_TRUE(d["modal"]) << d.dump();
    EXPECT_TRUE(d["over_main"]) << d.dump();
    EXPECT_TRUE(d["dark"]) << d.dump();  // as dark as the page it sits over
  }
  // In order: the alert, the two confirms, the two dialog.message calls from the page, and the
  // "ask" command from the back end.
  EXPECT_EQ(texts, (std::vector<std::string>{"press OK", "say yes", "say no", "say yes", "say no",
                                             "say yes"}));
  // Stops the test here when no dialog was recorded, since the next line reads the first element.
  ASSERT_GE(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["title"],
            "TAVO DO2 recomp launcher");  // alert and confirm carry the window's title
}

TEST(GtkShell, PicksFoldersAndFilesFromWorkerThreads) {
  Json r = page();
  const auto& f = findings();
  EXPECT_EQ(r["pick_folder"], ok((f.folder / "dump").string()));
  EXPECT_EQ(r["pick_nup"], ok((f.folder / "a.nup").string()));
  EXPECT_EQ(r["pick_home"], ok(nullptr));  // cancelled
  EXPECT_EQ(r["ui_pick"], ok(nullptr));
  Json pickers = Json::array();
  for (auto d : f.dialogs)
    if (d["kind"] != "message") pickers.push_back(d);
  // Exactly three: the "ui_pick" request must be refused without a dialog, and a fourth entry
  // would mean that it was shown.
  ASSERT_EQ(pickers.size(), 3u) << f.dialogs.dump();
  EXPECT_EQ(pickers[0]["kind"], "folder");
  EXPECT_EQ(pickers[0]["title"], "pick folder");
  EXPECT_EQ(pickers[0]["start"], f.folder.string());
  EXPECT_EQ(pickers[0]["filters"], Json::array());
  EXPECT_EQ(pickers[1]["kind"], "file");
  EXPECT_EQ(pickers[1]["title"], "Choose your .nup package");
  EXPECT_EQ(pickers[1]["start"], f.folder.string());
  // The extension "nup" is expected as a pattern that ignores case, with both forms of each
  // letter, so "A.NUP" matches as well.
  EXPECT_EQ(pickers[1]["filters"],
            Json::parse(R"([{"name":"NUP package","patterns":["*.[nN][uU][pP]"]}])"));
  EXPECT_TRUE(pickers[1]["modal"]);
  // Without a starting folder the picker opens in the home folder, not on the recent files.
  EXPECT_EQ(pickers[2]["title"], kNoStart);
  EXPECT_EQ(pickers[2]["start"], text_of(g_get_home_dir()));
  for (const auto& picker : pickers) EXPECT_TRUE(picker["dark"]) << picker.dump();
}

TEST(GtkShell, EndsTheLoopOnceTheWindowIsClosed) {
  // Reads the findings directly rather than through page(), so the end of the loop is judged even
  // when the page's script did not report.
  const auto& f = findings();
  EXPECT_EQ(f.run_error, "");
  EXPECT_EQ(f.destroyed, 1);
}

}  // namespace
}  // namespace tavo
