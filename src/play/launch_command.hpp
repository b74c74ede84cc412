#pragma once
// How the release package starts the built game: its command line, working folder and the
// environment through which the runtime learns where its files are; plus the two preparations
// of the play folder that come before every start, and the readers of drav.ini the start needs.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo {

namespace fs = std::filesystem;

using EnvVar = std::pair<std::string, std::string>;

// A process description, not started here.
struct LaunchCommand {
  fs::path program;
  std::vector<std::string> args;
  fs::path cwd;
  // Added on top of the launcher's own environment, in order; no two share a name.
  std::vector<EnvVar> env;
};

// What the launch reads of the world besides the play folder: the launcher's own environment
// and the clock that names the log file.
struct LaunchFacts {
  std::function<std::optional<std::string>(const std::string&)> launcher_env;
  std::chrono::system_clock::time_point now;

  static LaunchFacts current();
};

// Never fails: what cannot be prepared is passed over and the start goes ahead.
LaunchCommand build_launch_command(const fs::path& play, const fs::path& exe);
LaunchCommand build_launch_command(const fs::path& play, const fs::path& exe, const LaunchFacts& facts);

// Adds a variable, replacing an earlier one of the same name as the system compares names.
void set_env_var(std::vector<EnvVar>& env, std::string name, std::string value);

// One value of <folder>/drav.ini, trimmed; none when the file is unreadable or not ini text,
// or the value is absent, empty or not UTF-8.
std::optional<std::string> read_runtime_ini_value(const fs::path& folder, std::string_view section,
                                                  std::string_view key);

// DRAV_ZQ4_FPS and DRAV_NVN_PRESENT_INTERVAL_HZ for the [zq4] fps setting.
struct FpsSetting {
  std::string fps;
  std::string present_hz;
  bool operator==(const FpsSetting&) const = default;
};
FpsSetting read_fps_setting(const fs::path& folder);
FpsSetting fps_setting_for(const std::optional<std::string>& value);

// The next NAME=value entry of a launch.env text from `pos` on, which it advances; none at the
// end. Comments, blank lines and lines without "=" are passed over.
std::optional<EnvVar> next_launch_env_entry(std::string_view text, size_t& pos);

// Copies a finished Streamline download into user/streamline once.
void sync_streamline_runtime(const fs::path& play);

// A path as a process argument or environment value: its exact bytes on POSIX, UTF-8 on Windows.
std::string path_arg(const fs::path& path);

}  // namespace tavo
