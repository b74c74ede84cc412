#pragma once
// How the build engine is started for a game files plan: where its script is, the exact
// command line, working folder and environment, and the line that records it in the log.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main/result.hpp"
#include "platform/platform.hpp"
#include "setup/game_files_plan.hpp"

namespace tavo::setup {

namespace fs = std::filesystem;

struct EngineCommand {
  fs::path program;
  std::vector<std::string> args;
  fs::path cwd;
  std::vector<std::pair<std::string, std::string>> env;  // on top of the launcher's own
};

// <exe dir>/engine/tavo_setup.py when that is a file, else <repo>/tools/setup/tavo_setup.py;
// "the setup engine was not found at {}" when neither is.
Result<fs::path> find_engine_script(const std::optional<fs::path>& exe_folder, const fs::path& repo);

class ToolProbe;

// The interpreter as the run starts it: a bare name is looked up on PATH, a path is made
// absolute (the engine runs in another folder). The Python sentence when no such file exists.
Result<fs::path> engine_python(const fs::path& python, const ToolProbe& probe);

// The engine's command line for the plan. Every folder is made absolute first: the engine runs
// in the repository folder, where a relative setting would name another place.
EngineCommand engine_command(const GameFilesPlan& plan, const fs::path& program, const fs::path& script);

// "> <program file name> <arguments...>", each occurrence of `user_profile` (when not empty)
// written as %USERPROFILE%; arguments are not quoted.
std::string command_line_text(const EngineCommand& command, const std::optional<std::string>& user_profile);

// No console window, below-normal priority, no input, both outputs piped.
platform::ProcessSpec engine_process(const EngineCommand& command);

// A path in quotes, backslashes and quotes escaped: how a start failure names the program.
std::string quoted_path(const fs::path& path);

}  // namespace tavo::setup
