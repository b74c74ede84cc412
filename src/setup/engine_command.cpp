/*
 * Turns a game files plan into a process that is ready to start. The script and interpreter are
 * located first, engine_command then lays out arguments, folder and environment, and
 * engine_process adds the streams and priority. Relative folders are resolved against the
 * launcher's own working folder, because the child starts in the repository. The log line is made
 * from the same command, with changes for display applied to copies of the arguments.
 */
#include "setup/engine_command.hpp"

#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "setup/tool_probe.hpp"

namespace tavo::setup {
namespace {

fs::path absolute_path(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::absolute(path, ec);
  return ec ? path : out;
}

// A path as a command-line argument: its own bytes, so a name the display text could not carry
// still reaches the engine unchanged.
std::string argument(const fs::path& path, bool forward_slashes) {
  // Converting to UTF-8 can throw, for instance on Windows for a name that is not valid UTF-16;
  // the display text then stands in.
  try {
    std::u8string text = forward_slashes ? path.generic_u8string() : path.u8string();
    return std::string(text.begin(), text.end());
  } catch (...) {
    return platform::path_text(path);
  }
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // An empty search text would match at every position and the loop would not end. Continuing
  // behind the inserted text likewise keeps a replacement that contains the search text from being
  // replaced again.
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

Result<fs::path> find_engine_script(const std::optional<fs::path>& exe_folder, const fs::path& repo) {
  if (exe_folder) {
    fs::path packaged = *exe_folder / "engine" / "tavo_setup.py";
    if (is_file(packaged)) return packaged;
  }
  fs::path checkout = repo / "tools" / "setup" / "tavo_setup.py";
  if (is_file(checkout)) return checkout;
  return fail(fill("the setup engine was not found at {}", {platform::path_text(checkout)}));
}

Result<fs::path> engine_python(const fs::path& python, const ToolProbe& probe) {
  // "python3" has no parent path and is looked up on PATH; "bin/python3" has one and must itself
  // be a file.
  if (!python.has_parent_path()) {
    if (auto found = probe.find_on_path(platform::path_text(python))) return absolute_path(*found);
  } else if (is_file(python)) {
    return absolute_path(python);
  }
  return fail("Python was not found. Install Python 3.12 with zstandard, or set ZQ4_PYTHON to its python.exe.");
}

EngineCommand engine_command(const GameFilesPlan& plan, const fs::path& program, const fs::path& script) {
  const fs::path repo = absolute_path(plan.repository);
  EngineCommand command;
  command.program = program;
  // The --skip pair is passed either way: its value is "doctor" when plan.tools is false and an
  // empty argument otherwise.
  command.args = {"-u",
                  argument(absolute_path(script), false),
                  "--repo",
                  argument(repo, false),
                  "--install",
                  argument(absolute_path(plan.play), false),
                  "--exefs",
                  argument(absolute_path(plan.exefs), true),
                  "--romfs",
                  argument(absolute_path(plan.romfs), true),
                  "--skip",
                  plan.tools ? "" : "doctor"};
  if (plan.no_streamline) command.args.push_back("--no-streamline");
  command.cwd = repo;
  // read_engine_line relies on this status format: %f and %t are ninja's finished and total
  // counts, so a line starts like "[12/340] ".
  command.env = {{"PYTHONUNBUFFERED", "1"}, {"NINJA_STATUS", "[%f/%t] "}};
  if (plan.addon) command.env.emplace_back("ZQ4_AOC_DIR", argument(absolute_path(*plan.addon), true));
  return command;
}

std::string command_line_text(const EngineCommand& command, const std::optional<std::string>& user_profile) {
  // A path ending in a separator has an empty file name; the whole path is shown then.
  fs::path name = command.program.filename();
  std::string line = "> " + platform::path_text(name.empty() ? command.program : name);
  for (const auto& arg : command.args) {
    std::string shown = utf8_lossy(arg);
    if (user_profile) replace_all(shown, *user_profile, "%USERPROFILE%");
    line += " " + shown;
  }
  return line;
}

platform::ProcessSpec engine_process(const EngineCommand& command) {
  platform::ProcessSpec spec;
  spec.program = command.program;
  spec.args = command.args;
  spec.cwd = command.cwd;
  spec.env = command.env;
  spec.in = platform::Stdio::null;
  // Both pipes must be read while the engine runs, since a full pipe blocks the process writing to
  // it.
  spec.out = platform::Stdio::pipe;
  spec.err = platform::Stdio::pipe;
  spec.no_window = true;
  spec.below_normal = true;
  return spec;
}

std::string quoted_path(const fs::path& path) {
  std::string out = "\"";
  for (char c : platform::path_text(path)) {
    // A folder C:\a comes out as "C:\\a", quotes included.
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace tavo::setup
