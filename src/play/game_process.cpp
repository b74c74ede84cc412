/*
 * Follows one run of the game from start to final status on the thread that calls run_game.
 * watch_game builds the process description, starts it, publishes "running", blocks until the
 * process ends and publishes what analyse_game_exit makes of the end. PlayState carries the status
 * and the launched executable to the game_status command, so both are touched under its mutex,
 * while window changes are posted to the UI thread. The update lock has to be released before a
 * final status goes out, on the normal path and in the exception handlers alike.
 */
#include "play/game_process.hpp"

#include <exception>
#include <mutex>

#include "main/dispatcher.hpp"
#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "platform/platform.hpp"
#include "play/exit_analysis.hpp"
#include "play/launch_command.hpp"
#include "play/play_files.hpp"
#include "setup/cpu_check.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// Window operations belong to the UI thread; a missing window is passed over.
void on_main_window(App& app, void (shell::Window::*operation)()) {
  if (!app.has_shell()) return;
  // The window is looked up when the posted call runs, not when it is queued. The call holds App
  // by reference, so App must outlive it.
  app.shell().post_ui([&app, operation] {
    if (shell::Window* window = main_window(app)) (window->*operation)();
  });
}

platform::ProcessSpec game_process(const GameLaunch& launch) {
  platform::ProcessSpec spec;
  if (launch.launch_script) {
    platform::ScriptInterpreter shell = platform::command_interpreter();
    spec.program = shell.program;
    spec.args = shell.args;
    spec.args.push_back(path_arg(*launch.launch_script));
    // The script gets one of two modes: an fps setting of 30 reads back as present_hz "30" and
    // passes "-30", while 60 or 144 both pass "-60".
    spec.args.push_back(read_fps_setting(launch.play).present_hz == "30" ? "-30" : "-60");
  } else {
    LaunchCommand command = build_launch_command(launch.play, launch.exe);
    spec.program = std::move(command.program);
    spec.args = std::move(command.args);
    spec.env = std::move(command.env);
  }
  // Set after the launch environment has been moved in, so it replaces an entry of the same name
  // that came from launch.env.
  set_env_var(spec.env, "DRAV_LAUNCHER_DIR", path_arg(launch.launcher_dir));
  spec.cwd = launch.play;
  spec.no_window = true;
  return spec;
}

std::optional<fs::file_time_type> written_at(const fs::path& file) {
  std::error_code ec;
  auto time = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return time;
}

void note_launched_game(App& app, const fs::path& exe) {
  auto state = app.state<PlayState>();
  if (!state) return;
  LaunchedGame launched{exe, written_at(exe)};
  std::lock_guard lock(state->mutex);
  state->launched = std::move(launched);
}

void watch_game(App& app, const GameLaunch& launch, platform::FileLock& lock) {
  // The write time is taken before the process starts, so that game_status later compares against
  // the build that was really launched.
  note_launched_game(app, launch.exe);
  platform::ProcessSpec spec = game_process(launch);
  // Taken before the process exists: files the run writes are judged fresh against this time, and
  // a crash in the first moments must still count as later.
  const auto start = platform::precise_now();
  auto process = platform::start_process(spec);
  if (!process) {
    lock.release();
    set_game_status(app, game_ended(fill("Could not start tavo.exe: {}", {process.error()})));
    return;
  }
  GameStatus running = idle_game_status();
  running.state = "running";
  running.message = fill("tavo.exe started (process {})", {std::to_string(process->id())});
  set_game_status(app, std::move(running));
  if (launch.minimize_on_play) on_main_window(app, &shell::Window::minimize);

  Result<int32_t> exit = process->wait_exit_code();
  // The status still says "running" while the builder works, so a new start is refused until the
  // cache is filled.
  if (launch.release) fill_shader_cache(launch.play);

  GameStatus ended = analyse_game_exit(launch.play, exit, start, [] { return setup::cpu_build_flavour().has_value(); });
  // Let go before the end is told: an update started once it is seen must find the lock free.
  lock.release();
  set_game_status(app, std::move(ended));
  if (launch.minimize_on_play) on_main_window(app, &shell::Window::restore);
}

}  // namespace

GameStatus game_ended(std::string message) {
  GameStatus status = idle_game_status();
  status.state = "exited";
  status.crashed = true;
  status.message = std::move(message);
  return status;
}

void set_game_status(App& app, GameStatus status) {
  auto state = app.state<PlayState>();
  // Without a PlayState there is neither a stored status nor an event.
  if (!state) return;
  {
    std::lock_guard lock(state->mutex);
    state->status = status;
  }
  app.emit("game-status", to_json(status));
}

GameStatus game_status(PlayState& state) {
  std::lock_guard lock(state.mutex);
  // An executable that has since been deleted has no write time, which also differs from the
  // recorded one and resets the status. If no launch was noted, the ended status stays.
  if (state.status.state == "exited" && state.launched && written_at(state.launched->exe) != state.launched->written) {
    state.status = idle_game_status();
    state.launched.reset();
  }
  return state.status;
}

shell::Window* main_window(App& app) { return app.has_shell() ? &app.shell().main_window() : nullptr; }

void run_game(App& app, const GameLaunch& launch, platform::FileLock lock) {
  try {
    // The lock is passed by reference so that it is still in reach of the handlers below. If the
    // exception came after watch_game let go, they release it a second time.
    watch_game(app, launch, lock);
  } catch (const std::exception& e) {
    // Whatever went wrong, the status must not stay "running" for ever.
    lock.release();
    set_game_status(app, game_ended(fill("Lost track of tavo.exe: {}", {e.what()})));
  } catch (...) {
    lock.release();
    set_game_status(app, game_ended("Lost track of tavo.exe: unknown error"));
  }
}

void fill_shader_cache(const fs::path& play) {
  const fs::path missing = play / "work" / "missing";
  std::error_code ec;
  fs::directory_iterator it(missing, ec);
  if (ec) return;
  bool found = false;
  // One dumped block, such as code_12.bin, is reason enough to run the builder, so the scan ends
  // at the first match.
  for (const fs::directory_iterator end; !found && it != end; it.increment(ec)) {
    if (ec) return;
    const std::string name = platform::path_text(it->path().filename());
    found = name.starts_with("code_") && name.ends_with(".bin");
  }
  if (!found) return;

  const fs::path python = play / "tools" / "python" / "python.exe";
  const fs::path script = play / "tools" / "shader-cache" / "build_cache.py";
  const fs::path harness = play / "tools" / "spirv_harness" / "spirv_harness.exe";
  // A package without one of the builder's three parts goes on without filling the cache.
  if (!is_file(python) || !is_file(script) || !is_file(harness)) return;
  fs::create_directories(play / "work" / "logs", ec);

  platform::ProcessSpec spec;
  spec.program = python;
  // The blocks come from the folder that build_launch_command hands the game as
  // DRAV_NVN_DUMP_MISSING, and the results go to its DRAV_NVN_SHADER_CACHE. Changing a path here
  // means changing it there too.
  spec.args = {path_arg(script), "--blocks", path_arg(missing),  "--cache", path_arg(play / "shader_cache" / "spirv"),
               "--harness", path_arg(harness), "--jobs", "4"};
  spec.cwd = play;
  spec.output_file = play / "work" / "logs" / "fill-cache.log";
  // A builder that cannot be started is passed over, and its exit code is not looked at.
  if (auto builder = platform::start_process(spec)) builder->wait();
}

void register_game_status_command(CommandTable& table) {
  table.add({"game_status", Runs::ui, [](App& app, const Args&) -> Result<Json> {
               auto state = app.state<PlayState>();
               if (!state) return fail("state not managed for field `state` on command `game_status`");
               return to_json(game_status(*state));
             }});
}

}  // namespace tavo
