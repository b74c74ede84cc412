#pragma once
// Finds the build tools of a repository checkout: the user's tool-environment script (ZQ4_ENV),
// then the folders of PATH, then well-known install places; and the Python interpreter.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace tavo::setup {

namespace fs = std::filesystem;

// Reads one environment variable; none when it is unset.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
Environment process_environment();

// A script that never ends must not hold the window: the probe is stopped after this long.
inline constexpr std::chrono::milliseconds kToolProbeTimeLimit{20000};

class ToolProbe {
 public:
  struct Options {
    Environment env = process_environment();
    platform::ScriptShell shell = platform::tool_script_shell();
    platform::SearchPathStyle path_style = platform::search_path_style();
    std::chrono::milliseconds time_limit = kToolProbeTimeLimit;
  };
  explicit ToolProbe(Options options);

  // Runs the tool-environment script the first time it is called; every later or concurrent
  // caller waits for that one run. Does nothing when ZQ4_ENV is unset.
  void probe();

  // The path of the first match: the probe's answer for the first name, the names on PATH,
  // then the candidates (an empty candidate never matches).
  std::optional<fs::path> find_program(const std::vector<std::string>& names,
                                       const std::vector<fs::path>& candidates);
  // The first <folder>/<name> over the folders of PATH that is an existing file.
  std::optional<fs::path> find_on_path(const std::string& name) const;
  // ZQ4_PYTHON when it names an existing file, else the first Python on PATH.
  std::optional<fs::path> find_python();

  // The probe's failure, when it failed; read under its lock.
  std::optional<std::string> env_script_error() const;
  // Tool name (lower case, no ".exe") -> where the script made it resolve. Complete once
  // probe() has returned.
  const std::map<std::string, fs::path>& tools() const { return tools_; }
  const Environment& env() const { return options_.env; }

 private:
  void run_probe();

  Options options_;
  std::once_flag once_;
  std::map<std::string, fs::path> tools_;
  mutable std::mutex error_mutex_;
  std::optional<std::string> error_;
};

// The launcher's one probe, over the process's own environment; it runs at most once.
ToolProbe& tool_probe();

std::optional<fs::path> find_program(const std::vector<std::string>& names,
                                     const std::vector<fs::path>& candidates);
std::optional<fs::path> find_on_path(const std::string& name);
std::optional<fs::path> find_python();
std::optional<std::string> env_script_error();

// --- the pieces of the probe, kept pure so every platform tests them -----------------------

// The folders of a PATH value. Empty entries are dropped: they would search the launcher's
// working folder.
std::vector<std::string> split_search_path(std::string_view value, platform::SearchPathStyle style);

// Every single-quote character PowerShell knows (' and the typographic U+2018 to U+201B)
// written twice, so the text can stand inside a single-quoted PowerShell string.
std::string double_single_quotes(std::string_view text);

// The -Command text of the PowerShell probe for a script path (quotes not yet doubled).
std::string powershell_probe_command(std::string_view script_path);

// The PowerShell program: pwsh 7, Windows PowerShell, either on PATH, else the bare name.
fs::path powershell_program(const std::function<bool(const fs::path&)>& is_file,
                            const std::function<std::optional<fs::path>(const std::string&)>& on_path);

// The process that runs the script and lists the tools. The POSIX form passes the script path
// to /bin/sh as an argument; it never becomes part of the command text.
platform::ProcessSpec tool_probe_process(platform::ScriptShell shell, const fs::path& program,
                                         const std::string& script_path);

// The TOOL=<name>|<path> lines of the probe's output.
std::map<std::string, fs::path> parse_tool_lines(std::string_view output);

// The error when the probe found no tool: the last three lines of its standard error, or the
// note that the script's PATH held none.
std::string probe_failure_text(std::string_view program, std::string_view script, std::string_view error_output);

}  // namespace tavo::setup
