#pragma once
// What a finished run of the game means for the user: its exit code and the crash, freeze,
// fatal-error and log files it left in the play folder, turned into the final GameStatus.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "main/result.hpp"
#include "play/play_state.hpp"

namespace tavo {

// The files the game may leave in the play folder, in the order they are looked for.
inline constexpr std::string_view kGameOutputFiles[] = {"pylk_crash.txt", "pylk_freeze.txt", "pylk_fatal.txt",
                                                        "pylk.log"};

// Those present after a run, each fresh when last written no earlier than 2 seconds before the
// start.
std::vector<GameFile> collect_game_files(const std::filesystem::path& play,
                                         std::chrono::system_clock::time_point start);

// The final status of a run: `exit` is the exit code or the error of the wait. The processor's
// build flavour is asked for only when the message depends on it.
GameStatus analyse_game_exit(const std::filesystem::path& play, const Result<int32_t>& exit,
                             std::chrono::system_clock::time_point start,
                             const std::function<bool()>& has_build_flavour);

// "tavo.exe exited with code -1073741819 (0xC0000005)."
std::string exit_code_message(int32_t code);

}  // namespace tavo
