#pragma once
// Every folder and file of both install modes. The mode is decided afresh by a file test each
// time (Install::current); nothing is cached, so a tools folder that appears or vanishes, or a
// changed setting, counts from the next command on.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/config.hpp"
#include "main/result.hpp"

namespace tavo {

namespace setup {
class ToolProbe;
}

namespace fs = std::filesystem;

inline constexpr std::string_view kRepoNotFound =
    "The repository was not found. Build the launcher inside a checkout of this project, or set the "
    "repository folder in Settings.";

// Where the launcher runs from: its executable's folder, and the tools folder beside it when
// that folder is a release package.
struct Install {
  std::optional<fs::path> exe_folder;  // none when the executable's path cannot be had
  std::optional<fs::path> tools;       // <exe dir>/tools in a release package

  bool release() const { return tools.has_value(); }
  // The launcher's folder, "." when unknown.
  fs::path exe_dir() const { return exe_folder.value_or("."); }

  // The running launcher, tested now.
  static Install current();
  // A launcher whose executable lies in `exe_folder`, tested now.
  static Install at(const fs::path& exe_folder);
};

// The launcher's install and its settings file; commands take one per call, tests point it at
// temporary folders.
struct Site {
  Install install;
  // Found only when the settings are read or written: finding it may create its folder.
  std::function<Result<fs::path>()> settings_file;

  Config load_config() const;
  Status store_config(const Config& config) const;

  static Site current();
  static Site at(const Install& install, const fs::path& settings_file);
};

inline constexpr std::string_view kControlCharacterPath = "Choose a path without control characters.";

// Refuses a path from outside (a command's argument, a folder setting being stored) that holds
// a control character: a NUL would cut the path short where the system reads it.
Status check_path_text(std::string_view text);

// A path from outside taken as it is written: none when it is empty, holds a control character
// (a NUL would cut it short where the system reads it) or is not absolute (it would name a
// place below wherever the launcher was started). Not normalised, not tested for existence.
std::optional<fs::path> full_path(std::string_view text);

// A folder setting as the launcher uses it: the trimmed text as a `full_path`. None means the
// mode's default applies.
std::optional<fs::path> configured_folder(std::string_view text);

// Whether an absolute path names the root of a drive or of the file system once "." and ".."
// are resolved ("/.", "/tmp/..", "C:\Windows\..").
bool is_root_folder(const fs::path& folder);

// Both marker files are regular files inside the folder.
bool is_repo_root(const fs::path& folder);

// The release package's own folder; the configured folder when it is a checkout; else the
// nearest checkout among the executable's folder and seven of its ancestors.
std::optional<fs::path> find_repo(std::string_view repo_dir, const Install& install = Install::current());
Result<fs::path> require_repo(std::string_view repo_dir, const Install& install = Install::current());

// `repo` is what require_repo gave; the repository mode alone uses it.
fs::path play_folder(std::string_view game_dir, const fs::path& repo, const Install& install = Install::current());
// The play folder of the settings file's mode; fails when no repository is found.
Result<fs::path> configured_play_folder(const Site& site);
// <play>/save in both modes: where the game keeps its saves.
fs::path save_folder(std::string_view game_dir, const fs::path& repo, const Install& install = Install::current());
fs::path unpack_folder(const Config& config, const fs::path& repo, const Install& install = Install::current());
fs::path repo_game_exe_path(const fs::path& repo);
// The game executable of the mode: <play>/tavo.exe, or the repository's build output.
fs::path game_executable(const fs::path& play, const fs::path& repo, const Install& install = Install::current());
// The folder of the game executable, from the settings file.
Result<fs::path> game_exe_folder(const Site& site = Site::current());
fs::path locales_dir(const Install& install = Install::current());

// The three folders of a game files plan that its places are worked out from. The plan's mode
// is its own: a release package when it holds a tools folder.
struct PlanFolders {
  fs::path repository;
  fs::path play;
  std::optional<fs::path> tools;
};

fs::path exefs_folder(const PlanFolders& plan);
fs::path game_exe_path(const PlanFolders& plan);
fs::path setup_log_path(const PlanFolders& plan);
fs::path play_path(const PlanFolders& plan, const std::vector<std::string>& parts);
// The interpreter for the build engine: the package's own; else ZQ4_PYTHON as set; the
// repository's virtual environment; a Python on PATH; the bare name "python".
fs::path python_exe(const PlanFolders& plan);
fs::path python_exe(const PlanFolders& plan, setup::ToolProbe& probe);

// The configured job count, or one less than the logical processors (at least 1; 2 when the
// count is unknown, that is 0).
uint32_t build_jobs(uint32_t jobs);
uint32_t build_jobs(uint32_t jobs, unsigned logical_processors);

}  // namespace tavo
