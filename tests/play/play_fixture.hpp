#pragma once
// A launcher in a temporary folder, laid out as a release package or a repository checkout,
// with the stand-in game built and setup finished, a shell that records events and window
// operations in one log, and the play commands reached through dispatch_command.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "main/dispatcher.hpp"
#include "main/startup.hpp"
#include "play/play_command.hpp"
#include "play/play_site.hpp"
#include "play/play_state.hpp"
#include "play/reports.hpp"
#include "play/runtime_settings.hpp"
#include "play/steam.hpp"
#include "support/eventually.hpp"
#include "support/fake_shell.hpp"
#include "support/layouts.hpp"
#include "support/standins.hpp"
#include "support/temp_dir.hpp"

namespace tavo::testing {

namespace fs = std::filesystem;

// The machine's Python 3 program itself: a script on PATH that dispatches by its own name (a
// version manager's shim) would not run under the name python.exe. On Windows: the stand-in
// interpreter.
inline std::optional<fs::path> real_python3() {
#ifdef _WIN32
  return standin("python.exe");
#else
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::error_code ec;
    fs::path candidate = fs::canonical(fs::path(dir) / "python3", ec);
    if (ec || !fs::is_regular_file(candidate, ec)) continue;
    if (read_text(candidate).starts_with("#!")) continue;
    return candidate;
  }
  return std::nullopt;
#endif
}

// Copies a stand-in script to `target` as an executable program.
inline void install_program(const fs::path& script, const fs::path& target) {
  fs::create_directories(target.parent_path());
  fs::copy_file(script, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
}

inline Json read_json(const fs::path& file) {
  Json parsed = Json::parse(read_text(file), nullptr, false);
  return parsed.is_discarded() ? Json() : parsed;
}

// Events and window operations in the order they happened: ("event", payload) or
// ("window", "minimize" / "restore").
class RecordingShell : public FakeShell {
 public:
  struct Entry {
    std::string kind;
    Json value;
  };

  class RecordingWindow : public shell::Window {
   public:
    explicit RecordingWindow(RecordingShell& shell) : shell_(shell) {}
    void minimize() override { shell_.add({"window", "minimize"}); }
    void restore() override { shell_.add({"window", "restore"}); }
    void close() override { shell_.add({"window", "close"}); }

   private:
    RecordingShell& shell_;
  };

  void emit(const std::string& event, const Json& payload) override {
    add({"event", Json{{"name", event}, {"payload", payload}}});
  }
  shell::Window& main_window() override { return window_; }

  std::vector<Entry> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::vector<Json> game_statuses() const {
    std::vector<Json> out;
    for (const auto& entry : log())
      if (entry.kind == "event" && entry.value["name"] == "game-status") out.push_back(entry.value["payload"]);
    return out;
  }
  // The statuses with state "exited", in order.
  std::vector<Json> final_statuses() const {
    std::vector<Json> out;
    for (auto& status : game_statuses())
      if (status["state"] == "exited") out.push_back(std::move(status));
    return out;
  }
  std::vector<std::string> window_operations() const {
    std::vector<std::string> out;
    for (const auto& entry : log())
      if (entry.kind == "window") out.push_back(entry.value.get<std::string>());
    return out;
  }

 private:
  void add(Entry entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
  }
  mutable std::mutex mutex_;
  std::vector<Entry> log_;
  RecordingWindow window_{*this};
};

struct Answer {
  bool ok = false;
  std::string body;
  Json json() const { return Json::parse(body, nullptr, false); }
};

struct PlayLauncher {
  TempDir dir;
  RecordingShell shell;
  App app;
  bool release;
  fs::path exe_dir;  // the launcher's own folder
  fs::path repo;
  fs::path play;
  fs::path dump = dir / "dump";
  std::optional<fs::path> addon;
  CommandTable table;

  // A checkout lies in the folder `checkout_name` of the test's folder.
  explicit PlayLauncher(bool release_package, std::optional<fs::path> play_dir = std::nullopt,
                        std::string_view checkout_name = "checkout")
      : release(release_package) {
    register_managed_states(app);
    app.attach_shell(&shell);
    if (release) {
      exe_dir = repo = dir / "TAVO";
      fs::create_directories(exe_dir / "tools" / "python");
      auto python = real_python3();
      if (python) place_program(*python, exe_dir / "tools" / "python" / "python.exe");
      else make_release_package(exe_dir);
      play = play_dir.value_or(exe_dir);
    } else {
      repo = dir / checkout_name;
      make_checkout(repo);
      exe_dir = repo / "launcher" / "build";
      fs::create_directories(exe_dir);
      install_program(standin("play-tavo.cmd"), repo / "tools" / "run" / "play-tavo.cmd");
      play = play_dir.value_or(repo / "work" / "play");
    }
    if (play_dir) {
      Config config;
      config.game_dir = play_dir->string();
      store(config);
    }
    fs::create_directories(dump / "exefs");
    fs::create_directories(dump / "romfs");
    install_program(standin_game(), game_exe());
    finish_setup();
    register_settings_commands(table, [this] { return site(); });
    register_play_commands(table, [this] { return play_site(); });
    register_report_commands(table, [this] { return site(); });
    register_steam_commands(table, [this] { return play_site(); });
  }

  ~PlayLauncher() {
    // A game thread still running holds the application: wait until each has sent its last
    // status.
    eventually([this] { return shell.final_statuses().size() >= games_started; });
    app.join_runtime();
    app.attach_shell(nullptr);
  }

  Site site() const { return Site::at(Install::at(exe_dir), dir / "settings" / "launcher.json"); }
  void store(const Config& config) const { ASSERT_TRUE(site().store_config(config)); }

  GameFilesPlan plan() const {
    GameFilesPlan plan;
    plan.repository = repo;
    plan.exefs = dump / "exefs";
    plan.romfs = dump / "romfs";
    plan.play = play;
    plan.addon = addon;
    plan.tools = site().install.tools;
    return plan;
  }
  PlaySite play_site() {
    return PlaySite{site(), [this](const Config&, const Install&) -> Result<GameFilesPlan> {
                      if (plan_error) return fail(*plan_error);
                      return plan();
                    }};
  }
  // What the game files plan fails with, when set.
  std::optional<std::string> plan_error;

  fs::path game_exe() const { return game_exe_path(plan().folders()); }
  void finish_setup() const { write_text(play / "setup" / "status.json", R"({"state": "done"})"); }

  // A scenario the stand-in game reads when it starts.
  void scenario(const Json& value) const { write_text(play / "standin-game-scenario.json", value.dump()); }
  Json game_record() const { return read_json(play / "standin-game.json"); }

  Answer call(const std::string& name, const Json& args = Json::object()) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    bool handled = dispatch_command(app, table, name, CallArgs::parse(args.dump()),
                                    shell::Reply{[promise](bool ok, std::string body) {
                                      promise->set_value(Answer{ok, std::move(body)});
                                    }});
    EXPECT_TRUE(handled) << name;
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return Answer{false, "no answer"};
    Answer got = answer.get();
    if (name == "play" && got.ok) ++games_started;
    return got;
  }

  // The final status of the latest game, once its thread has sent it.
  Json wait_for_end() {
    EXPECT_TRUE(eventually([this] { return shell.final_statuses().size() >= games_started; }));
    auto finals = shell.final_statuses();
    return finals.empty() ? Json() : finals.back();
  }

  bool running() {
    auto state = app.state<PlayState>();
    std::lock_guard lock(state->mutex);
    return state->status.state == "running";
  }

  // Plays once and waits for the final status.
  Json play_to_end() {
    Answer answer = call("play");
    EXPECT_TRUE(answer.ok) << answer.body;
    EXPECT_EQ(answer.body, "null");
    if (!answer.ok) return Json();
    return wait_for_end();
  }

  size_t games_started = 0;
};

}  // namespace tavo::testing
