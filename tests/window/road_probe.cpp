// The main road in the real window: the launcher's own start-up (launcher_main) with the GTK
// shell, the embedded page and the real back end, on a repository checkout with the stand-in
// build engine. A script run in the page presses the page's buttons with the real pointer (the
// X server's, moved by xdotool) and reports what it saw; each run is a process of its own, as
// the product is, so a second run sees what the first left behind.
//
//   tavo_window_road                   the tests (on a display: on_display.sh)
//   tavo_window_road --window <mode> <report file>   one run of the launcher, driven by <mode>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "main/startup.hpp"
#include "platform/platform.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/manifest.hpp"
#include "support/dump_writer.hpp"
#include "support/eventually.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What every driver script starts with: waits that name what they waited for, and presses
// with the real pointer at the middle of an element.
constexpr const char* kHelpers = R"js(
  const t = window.__TAVO__;
  const road = (op, args = {}) => t.invoke('__road', { op, ...args });
  const pause = (ms) => new Promise((done) => setTimeout(done, ms));
  const $ = (selector) => document.querySelector(selector);
  const until = async (holds, what) => {
    const end = Date.now() + 90000;
    while (!(await holds())) {
      if (Date.now() > end) throw `${what} did not happen within 90 s`;
      await pause(20);
    }
  };
  const press = async (selector) => {
    const element = $(selector);
    if (!element) throw `${selector} is not there to press`;
    const box = element.getBoundingClientRect();
    await road('click', { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) });
  };
  const r = {};
  const finish = async () => {
    await road('report', r);
    await press('#tb-close');
  };
)js";

// Cancel pressed while the engine streams progress as fast as it can, with the log open.
constexpr const char* kCancel = R"js(
  await until(() => $('#options-step'), 'the options step');
  await press('#wiz-build');
  await until(() => $('#build-step')?.dataset.state === 'running' && $('#build-lead').textContent === 'Reading the game files', 'the streaming build');
  const ids = ['build-cancel', 'build-toggle-log', 'build-open-log', 'build-steps', 'build-log'];
  const parts = ids.map((id) => document.getElementById(id));
  parts.push($('#build-step .wizard-footer'), $('#build-steps [data-step="ingest"] svg'));
  r.spinning = parts.at(-1).classList.contains('spin');
  // Whatever leaves the step while it streams is counted.
  r.removed = 0;
  new MutationObserver((changes) => {
    for (const change of changes)
      for (const node of change.removedNodes) if (parts.some((part) => node === part || node.contains?.(part))) r.removed += 1;
  }).observe($('#build-step'), { subtree: true, childList: true });
  const values = new Set();
  const bar = $('#build-step .progress');
  new MutationObserver(() => values.add(bar.getAttribute('aria-valuenow'))).observe(bar, { attributes: true });

  await press('#build-toggle-log');
  await until(() => !$('#build-log').hidden && $('#build-log').textContent.includes('streamed'), 'log lines in the open panel');
  const panel = $('#build-log').getBoundingClientRect();
  const footer = $('#build-step .wizard-footer').getBoundingClientRect();
  const view = $('#view').getBoundingClientRect();
  r.log_in_view = panel.top >= view.top && panel.bottom <= footer.top + 1 && panel.height > 50;
  await until(() => values.size >= 20, 'twenty changes of the bar');
  const streamed = r.removed;

  await press('#build-cancel');
  await until(() => $('#build-step').dataset.state === 'stopped', 'the paused build');
  r.lead = $('#build-lead').textContent;
  // Once stopped, only the interrupted step's badge is drawn anew.
  r.removed = streamed;
  r.kept = parts.slice(0, -1).every((part) => part.isConnected);
  r.spinning_after = $('#build-steps [data-step="ingest"] svg').classList.contains('spin');
  r.state_after = $('#build-steps [data-step="ingest"]').dataset.state;
  r.badge_after = $('#build-steps [data-step="ingest"] svg').dataset.lucide;
  r.turning_after = document.querySelectorAll('#build-steps .spin, #build-steps [data-lucide="loader-circle"]').length;
  r.retry = !$('#build-retry').hidden;
  await finish();
)js";

// The window closed during a build.
constexpr const char* kClose = R"js(
  await until(() => $('#options-step'), 'the options step');
  await press('#wiz-build');
  await until(() => $('#build-step')?.dataset.state === 'running' && $('#build-lead').textContent === 'Reading the game files', 'the running build');
  r.running = true;
  await finish();
)js";

// The next start after that: the paused build, then Try again to its end.
constexpr const char* kReopen = R"js(
  await until(() => $('#build-step') || $('#build-hero'), 'the first screen');
  r.first = $('#build-step') ? 'build-step' : 'build-hero';
  if (r.first === 'build-step') {
    r.state = $('#build-step').dataset.state;
    r.lead = $('#build-lead').textContent;
    r.steps = [...document.querySelectorAll('#build-steps .build-step')].map((li) => [li.dataset.step, li.dataset.state, li.querySelector('svg').classList.contains('spin')]);
    await press('#build-retry');
    await until(() => $('#build-step').dataset.state === 'finished', 'the finished build');
    r.pill = $('#tb-center [data-step="build"] .pill-num')?.textContent;
  }
  await finish();
)js";

// A switch pressed near the bottom of the settings page: the page is drawn again, and stays
// where it was under the pointer while the upscaler check runs again.
constexpr const char* kSettings = R"js(
  await until(() => $('#dl-card-dlss [data-get="dlss"]') && $('#files-status-dlss')?.textContent.startsWith('DLSS: not found'), 'the DLSS line and its card');
  const view = $('#view');
  view.scrollTop = view.scrollHeight;
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  r.line = $('#files-status-dlss').textContent;
  r.scroll_before = view.scrollTop;
  // Whatever the line and the card show from the press on is noted.
  const seen = new Set();
  new MutationObserver(() => {
    seen.add(`${$('#files-status-dlss')?.textContent === r.line ? 'same line' : $('#files-status-dlss')?.textContent} / ${$('#dl-card-dlss')?.hidden ? 'card hidden' : 'card shown'}`);
  }).observe(view, { subtree: true, childList: true, attributes: true, characterData: true });
  const box = $('#set-minimize_on_play').getBoundingClientRect();
  const at = [box.left + box.width / 2, box.top + box.height / 2];
  const asked = await road('calls', { name: 'fsr_download_status' });
  await press('#set-minimize_on_play');
  await until(() => $('#set-minimize_on_play').getAttribute('aria-checked') === 'true', 'the switch turned on');
  // The check the redraw started asks for the FSR status once the DLSS card has its answer.
  await until(async () => (await road('calls', { name: 'fsr_download_status' })) > asked, 'the upscaler check after the redraw');
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  r.scroll_after = view.scrollTop;
  r.under_pointer = document.elementFromPoint(...at)?.closest('button')?.id ?? '';
  r.focused = document.activeElement?.id ?? '';
  r.seen = [...seen];
  await finish();
)js";

// One run of the launcher in its window, driven by a script; what it saw goes to `report`.
class WindowRun {
 public:
  // The script is only the body of a run: on_load puts the shared helpers before it and a try
  // block around it, so it may use names such as until, press and r without declaring them.
  WindowRun(std::string script, fs::path report) : script_(std::move(script)), report_(std::move(report)) {}

  // Hands launcher_main a maker for the shell, so the probe can get between page and back end and
  // reach the window before the page has loaded. The callbacks set up here keep this object's
  // address, so it has to live as long as the launcher runs; main holds it on its stack for that.
  int run() {
    return launcher_main([this](shell::Hooks hooks) -> Result<std::unique_ptr<shell::Shell>> {
      auto next = hooks.dispatch;
      // The page's calls pass through here on their way to the back end. A "__road" call is
      // answered by the probe and goes no further. Any other is counted when asked, not when
      // answered, and then handled by the launcher's own dispatcher as usual.
      hooks.dispatch = [this, next](const std::string& name, std::string_view body, shell::Reply reply) {
        if (name != "__road") {
          ++calls_[name];
          return next(name, body, std::move(reply));
        }
        // Parsed without exceptions: a malformed body becomes a discarded value, which probe
        // treats as having no operation and answers with a failure.
        probe(Json::parse(body, nullptr, false), std::move(reply));
        return true;
      };
      auto made = gtk::GtkShell::create(std::move(hooks));
      if (!made) return made;
      // Kept for the clicks, which need the window's place on the screen. The cast to a reference
      // throws if the shell's main window is of another kind, rather than leave a null pointer
      // behind.
      main_ = dynamic_cast<gtk::MainWindow&>((*made)->main_window()).gtk();
      GtkWidget* view = gtk_bin_get_child(GTK_BIN(main_));
      webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                                  TRUE);
      // Connected before control returns to launcher_main and its loop, so the end of the first
      // load is not missed.
      g_signal_connect(view, "load-changed", G_CALLBACK(on_load), this);
      // A run that hangs ends rather than hold the test.
      g_timeout_add_seconds(150, give_up, nullptr);
      return made;
    });
  }

 private:
  // Starts the driver script once the page is ready. The signal comes at several stages of a load
  // and again for a later load, so the flag keeps a second script from pressing buttons beside the
  // first.
  static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WindowRun*>(data);
    if (event != WEBKIT_LOAD_FINISHED || self->driving_) return;
    self->driving_ = true;
    // A script that fails reports why and closes the window, so the run ends at once.
    const std::string script = std::string("(async () => {") + kHelpers + "try {" + self->script_ +
                               "} catch (e) { await road('report', { failed: `${e}`, seen: r }); "
                               "await t.shell('window.close'); } })();";
    // No callback is given, so nothing here waits for the script. Its results come back only
    // through the "report" call, and its end shows as the window closing.
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // Ends the process at once, with no destructors or exit handlers that could hang as well. Status
  // 3 makes the check of the exit code in Road::run fail. The 150 s lie below the 240 s that the
  // parent waits, and above the 90 s of a single wait in the page, so a wait that begins early can
  // still report by name what it missed.
  static gboolean give_up(gpointer) {
    std::cerr << "road probe: the run did not end in time" << std::endl;
    std::_Exit(3);
  }

  // Serves the driver script's "report", "calls" and "click". Each branch answers exactly once,
  // since the script awaits the answer before its next step; the click does so from its own
  // thread, which is why the reply is taken by value.
  void probe(const Json& args, shell::Reply reply) {
    const std::string op = args.is_object() ? args.value("op", "") : "";
    if (op == "report") {
      // The temporary stream is closed at the end of this statement, so the report is complete on
      // disk before the reply lets the script go on to close the window.
      std::ofstream(report_) << args.dump();
      reply.send(true, "null");
    } else if (op == "calls") {
      // A command not called so far is entered with 0 and answered as "0". The settings script
      // uses this as a baseline: with 1 call before the press, it waits until the answer is at
      // least 2.
      reply.send(true, std::to_string(calls_[args.value("name", "")]));
    } else if (op == "click") {
      gint x = 0, y = 0;
      // The script sends the middle of an element in page coordinates, and xdotool needs a place
      // on the screen. With the window at 100, 50 and the element's middle at 30, 20 the pointer
      // goes to 130, 70. This takes the page's origin for the window's. GTK is asked here, on the
      // UI thread, and not in the thread below.
      gtk_window_get_position(main_, &x, &y);
      const int at_x = x + args.value("x", 0), at_y = y + args.value("y", 0);
      // The pointer moves and presses as a user's would; the page hears it once the loop runs.
      std::thread([reply, at_x, at_y] {
        // Waiting for xdotool on the UI thread would block the very loop that delivers the press
        // to the page. The detached thread holds copies of the reply and the two numbers, and
        // nothing of this object.
        platform::ProcessSpec spec;
        spec.program = "xdotool";
        // With --sync, xdotool waits for the pointer to have moved before it clicks, so the press
        // does not land where the pointer was before.
        spec.args = {"mousemove", "--sync", std::to_string(at_x), std::to_string(at_y), "click", "1"};
        auto xdotool = platform::start_process(spec);
        // A program that could not be started and one that ended with an error count alike as a
        // failed press.
        const bool ok = xdotool && xdotool->wait() == 0;
        reply.send(ok, ok ? "null" : "\"xdotool failed\"");
      }).detach();
    } else {
      reply.send(false, "unknown probe operation");
    }
  }

  std::string script_;
  fs::path report_;
  // Belongs to the shell; null until the shell has been made.
  GtkWindow* main_ = nullptr;
  bool driving_ = false;
  std::map<std::string, int> calls_;  // commands the page called, by name (on the UI thread)
};

// A repository checkout with the stand-in engine, a supported dump with its add-on, and the
// launcher's settings naming both, in a settings folder of its own.
struct Road {
  // Declared first because the paths below are built from it, and members are initialised in the
  // order of their declaration.
  testing::TempDir dir;
  fs::path checkout = dir / "checkout";
  fs::path dump = dir / "dump";
  fs::path config = dir / "config";
  // Written by engine() and named to the launcher through its environment in run().
  fs::path scenario = dir / "engine.json";

  // A check that fails in here marks the test as failed but does not stop it, so the runs after it
  // still take place.
  Road() {
    platform::ProcessSpec layout;
    layout.program = "python3";
    layout.args = {(fs::path(TAVO_STANDINS_DIR) / "make_layout.py").string(), "repo", checkout.string()};
    layout.out = platform::Stdio::null;
    auto made = platform::start_process(layout);
    EXPECT_TRUE(made && made->wait() == 0) << "make_layout.py failed";
    testing::write_dump_root(dump);
    testing::write_dlc(dump, "0100F2C0115B7001");
    testing::write_supported_builds(checkout);
    // minimize_on_play starts as false, which the settings script relies on: one press has to turn
    // the switch on.
    Json settings = {{"repo_dir", checkout.string()}, {"dump_dir", dump.string()}, {"game_dir", ""},
                     {"jobs", 0},           {"minimize_on_play", false},       {"skip_update_check", true},
                     {"runner", ""},        {"lang", ""},                      {"no_streamline", false},
                     {"unpack_dir", ""}};
    // The same folder is passed as XDG_CONFIG_HOME in run(), which is how the launcher process
    // comes to these settings instead of the user's own. Runs of one Road share it.
    fs::create_directories(config / std::string(manifest::kIdentifier));
    std::ofstream(config / std::string(manifest::kIdentifier) / "launcher.json") << settings.dump(2);
  }

  // Replaces the whole scenario, so it is called before the run that it is meant for.
  void engine(const Json& value) const { std::ofstream(scenario) << value.dump(); }

  // One launcher process in its window; answers what its page reported.
  Json run(const std::string& mode, const std::string& start_page) const {
    // Named by the mode, so two runs of one Road with different modes, such as "close" and
    // "reopen", do not read each other's report.
    const fs::path report = dir / (mode + ".json");
    platform::ProcessSpec spec;
    spec.program = *platform::executable_path();
    // The test program starts itself again; these three arguments make main take the launcher's
    // path instead of running the tests.
    spec.args = {"--window", mode, report.string()};
    spec.env = {{"XDG_CONFIG_HOME", config.string()},
                {"TAVO_STANDIN_SCENARIO", scenario.string()},
                {"ZQ4_PYTHON", "/usr/bin/python3"},
                {"TAVO_LAUNCHER_PAGE", start_page}};
    auto child = platform::start_process(spec);
    if (!child) {
      ADD_FAILURE() << child.error();
      return Json::object();
    }
    // Longer than the child's own limit of 150 s, so a hanging page normally ends there. If even
    // that fails, the whole process tree is killed, so that an engine the launcher started does
    // not stay behind.
    const auto code = child->wait_for(240s);
    EXPECT_TRUE(code.has_value()) << "the launcher of " << mode << " did not end";
    if (!code) platform::kill_process_tree(child->id());
    EXPECT_EQ(code.value_or(-1), 0) << mode;
    std::ifstream in(report);
    // A missing or cut-off report parses to a discarded value instead of throwing, and the next
    // check turns that into a failure with the mode's name. The caller then gets an empty object,
    // in which a looked-up key is null.
    Json seen = Json::parse(in, nullptr, false);
    EXPECT_TRUE(seen.is_object()) << "the page of " << mode << " reported nothing";
    if (!seen.is_object()) return Json::object();
    // A script that threw reports its findings under "seen", beside "failed". The caller's own
    // lookups then find null and fail too, so this message is the one to read first.
    EXPECT_FALSE(seen.contains("failed")) << seen.value("failed", "");
    return seen;
  }

  fs::path status_file() const { return checkout / "work" / "play" / "setup" / "status.json"; }
};

TEST(RealWindow, CancelLandsWhileTheEngineStreamsAndTheLogStaysInSight) {
  Road road;
  // The message has to be the very text that the cancel script waits for in the build's lead; with
  // another wording the script would time out before it pressed anything.
  road.engine({{"actions",
                {{{"step", "tools"}, {"state", "done"}},
                 {{"step", "ingest"}, {"state", "running"}},
                 {{"progress_flood", nullptr}, {"message", "Reading the game files"}, {"log_every", 50}}}}});
  Json r = road.run("cancel", "options");
  EXPECT_EQ(r["spinning"], true) << "the running step turns";
  EXPECT_EQ(r["log_in_view"], true) << "the open log shows above the footer";
  EXPECT_EQ(r["removed"], 0) << "the footer, the buttons, the steps or the log were replaced while streaming";
  EXPECT_EQ(r["lead"], "Paused. Set up continues where it stopped.");
  EXPECT_EQ(r["kept"], true);
  EXPECT_EQ(r["spinning_after"], false) << "the interrupted step stops turning";
  EXPECT_EQ(r["state_after"], "paused");
  EXPECT_EQ(r["badge_after"], "circle-pause");
  EXPECT_EQ(r["turning_after"], 0) << "no step spins once nothing runs";
  EXPECT_EQ(r["retry"], true);
}

TEST(RealWindow, ABuildCutOffByClosingTheWindowShowsPausedAtTheNextStart) {
  Road road;
  const fs::path call = road.dir / "engine-call.json";
  // The engine's "record" file gives the test the process id to look for later. The "hang" at the
  // end keeps the build from finishing, so the window closes on one that is still running.
  road.engine({{"record", call.string()},
               {"actions",
                {{{"step", "tools"}, {"state", "done"}},
                 {{"step", "ingest"}, {"state", "running"}},
                 {{"progress", {1, 9, "Reading the game files"}}},
                 {{"hang", true}}}}});
  Json closed = road.run("close", "options");
  EXPECT_EQ(closed["running"], true);
  // Closing the window ended the engine.
  std::ifstream in(call);
  const Json engine = Json::parse(in, nullptr, false);
  ASSERT_TRUE(engine.is_object());
  const auto pid = engine["pid"].get<uint32_t>();
  // Asked repeatedly, because the engine may take a moment longer to go than the launcher that has
  // just ended.
  EXPECT_TRUE(testing::eventually([&] { return testing::process_gone(pid); })) << "the engine ended";

  // The second run presses Try again and waits for a finished build, so the hanging scenario has
  // to be replaced first. Settings and checkout stay as the first run left them.
  road.engine({{"actions", {{{"build", true}}}}});
  Json again = road.run("reopen", "");
  EXPECT_EQ(again["first"], "build-step") << "not the first-build hero";
  EXPECT_EQ(again["state"], "stopped");
  EXPECT_EQ(again["lead"], "Paused. Set up continues where it stopped.");
  // Stops the test before the fixed indexes below are used on a list that is too short.
  ASSERT_GE(again["steps"].size(), 6u);
  // The script reports a step as its name, its state and whether its icon spins.
  EXPECT_EQ(again["steps"][0], Json({"doctor", "todo", false}));
  EXPECT_EQ(again["steps"][4], Json({"ingest", "paused", false})) << "the interrupted step, not turning";
  EXPECT_EQ(again["pill"], "✓") << "the finished build's step in the pill";
}

TEST(RealWindow, ASettingsSwitchPressedNearTheBottomStaysUnderThePointer) {
  Road road;
  Json r = road.run("settings", "settings");
  // If the page fitted the window, both positions would be 0 and the comparison below would hold
  // without showing anything.
  EXPECT_GT(r["scroll_before"].get<double>(), 0) << "the page was scrolled to its bottom";
  EXPECT_EQ(r["scroll_after"], r["scroll_before"]) << "the view jumped";
  // Looked up at the point where the switch stood before the press, so a page that moved would
  // show another element there.
  EXPECT_EQ(r["under_pointer"], "set-minimize_on_play");
  EXPECT_EQ(r["focused"], "set-minimize_on_play");
  // The observer collects distinct pairs of line and card, so a single entry means that neither
  // changed in between, not even briefly.
  EXPECT_EQ(r["seen"], Json({"same line / card shown"})) << "the DLSS line or its card changed while the check ran again";
}

}  // namespace
}  // namespace tavo

// One program in two roles: started plainly it runs the tests, and these start it again with
// --window for each launcher run. Other arguments, such as test filters, go to GoogleTest.
int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--window") {
    const std::string mode = argv[2];
    const std::map<std::string, const char*> scripts = {
        {"cancel", tavo::kCancel}, {"close", tavo::kClose}, {"reopen", tavo::kReopen}, {"settings", tavo::kSettings}};
    auto script = scripts.find(mode);
    // An unknown mode ends before a window opens, with a status other than the 3 of a run that
    // hung.
    if (script == scripts.end()) return 2;
    tavo::WindowRun run(script->second, argv[3]);
    return run.run();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
