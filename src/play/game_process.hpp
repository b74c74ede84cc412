#pragma once
// The game thread: starts the game, reports that it runs, waits for its end, lets the
// shader-cache builder catch up in a release package, and turns the end into the final status.
// The status lives in PlayState and reaches the front end through the game-status event.
#include <filesystem>
#include <optional>

#include "main/app.hpp"
#include "platform/platform.hpp"
#include "play/play_state.hpp"
#include "shell/shell.hpp"

namespace tavo {

class CommandTable;

// What play hands to the game thread.
struct GameLaunch {
  std::filesystem::path play;
  std::filesystem::path exe;
  std::filesystem::path launcher_dir;
  std::optional<std::filesystem::path> launch_script;  // repository checkout only
  bool minimize_on_play = false;
  bool release = false;
};

// The end of a run that could not be followed: exited, crashed, no code, with this message.
GameStatus game_ended(std::string message);

// Replaces the status under its lock, then, with the lock released, emits game-status.
void set_game_status(App& app, GameStatus status);
// A copy of the current status. The end of a run is forgotten (idle again) once the game has
// been built anew, so a crash of the old build no longer speaks for the new one.
GameStatus game_status(PlayState& state);

// The game thread's body; it never fails: every end is an "exited" status. It holds `lock`
// until the game (and the shader-cache builder after it) has ended, and lets go of it before
// the final status.
void run_game(App& app, const GameLaunch& launch, platform::FileLock lock = {});

// Release package, after the game: builds the shader cache from the blocks the game missed.
// Waits for the builder; reports nothing.
void fill_shader_cache(const std::filesystem::path& play);

// The main window, or none without a shell.
shell::Window* main_window(App& app);

// game_status.
void register_game_status_command(CommandTable& table);

}  // namespace tavo
