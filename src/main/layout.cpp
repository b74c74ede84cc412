/*
 * Works out where every folder and file lies from the install, the settings and, for a build, a
 * plan. The mode comes first: a tools folder means a release package, whose places lie around the
 * launcher or the play folder, and without one they lie in a checkout. From there the steps build
 * on each other: find_repo gives the repository, play_folder needs it, and the save, unpack and
 * executable paths need one or both. The path functions only compose names and test for files;
 * they create no folders.
 */
#include "main/layout.hpp"

#include "main/startup.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"
#include "setup/tool_probe.hpp"

namespace tavo {
namespace {

// How many folders the upward search tests: the executable's folder and seven ancestors.
constexpr int kRepoSearchDepth = 8;

}  // namespace

Install Install::current() {
  Install install;
  auto exe = platform::executable_path();
  if (exe && exe->has_parent_path()) install.exe_folder = exe->parent_path();
  // Must follow the line that sets exe_folder. When the executable's path is unknown, exe_dir()
  // gives "." and the tools are looked for there.
  install.tools = packaged_tools_dir_in(install.exe_dir());
  return install;
}

Install Install::at(const fs::path& exe_folder) {
  return Install{exe_folder, packaged_tools_dir_in(exe_folder)};
}

// Without a settings path the answer is a default Config, so a reader cannot tell this from
// untouched settings; store_config reports the failure instead.
Config Site::load_config() const {
  auto file = settings_file();
  if (!file) return {};
  return load_config_file(*file);
}

Status Site::store_config(const Config& config) const {
  auto file = settings_file();
  if (!file) return std::move(file).take_error();
  return store_config_file(*file, config);
}

Site Site::current() { return Site{Install::current(), [] { return config_path(); }}; }

Site Site::at(const Install& install, const fs::path& settings_file) {
  // The path is captured by value, so the Site may outlive the argument it was made from.
  return Site{install, [settings_file]() -> Result<fs::path> { return settings_file; }};
}

Status check_path_text(std::string_view text) {
  if (has_control_character(text)) return fail(std::string(kControlCharacterPath));
  return {};
}

std::optional<fs::path> full_path(std::string_view text) {
  if (text.empty() || has_control_character(text)) return std::nullopt;
  fs::path path = path_from_utf8(text);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// Trimming comes first, so " D:/Games " is accepted as D:/Games, while blank text or a relative
// "Games" gives none.
std::optional<fs::path> configured_folder(std::string_view text) { return full_path(trim_white(text)); }

// Works on the text alone: the folder need not exist and links are not followed. "D:/Games/.."
// normalises to "D:/", which has nothing after the root, so it counts; a relative path never does.
bool is_root_folder(const fs::path& folder) {
  return folder.is_absolute() && !folder.lexically_normal().has_relative_path();
}

bool is_repo_root(const fs::path& folder) {
  return is_file(folder / "zq4" / "recomp" / "zq4do2" / "config.py") &&
         is_file(folder / "third_party" / "pylk-recomp" / "runtime" / "CMakeLists.txt");
}

std::optional<fs::path> find_repo(std::string_view repo_dir, const Install& install) {
  // A release package ignores the repository setting altogether.
  if (install.release()) return install.exe_dir();
  // A configured folder is the only one tried; one that counts as unset (a relative path, a
  // control character) is not searched around either.
  if (!trim_white(repo_dir).empty()) {
    auto configured = configured_folder(repo_dir);
    if (configured && is_repo_root(*configured)) return configured;
    return std::nullopt;
  }
  if (!install.exe_folder) return std::nullopt;
  fs::path folder = *install.exe_folder;
  // The executable's own folder is the first one tested: for a launcher in <repo>/a/b/c the tests
  // go c, b, a and then <repo>, found on the fourth of eight.
  for (int tested = 0; tested < kRepoSearchDepth; ++tested) {
    if (is_repo_root(folder)) return folder;
    fs::path parent = folder.parent_path();
    // The parent of a root is the root itself, and a single relative name has an empty parent;
    // either way there is nothing further up.
    if (parent.empty() || parent == folder) break;
    folder = std::move(parent);
  }
  return std::nullopt;
}

Result<fs::path> require_repo(std::string_view repo_dir, const Install& install) {
  if (auto repo = find_repo(repo_dir, install)) return *repo;
  return fail(std::string(kRepoNotFound));
}

// A usable setting wins in both modes. Only without one does the mode matter: the launcher's own
// folder in a release package, work/play in a checkout.
fs::path play_folder(std::string_view game_dir, const fs::path& repo, const Install& install) {
  // A drive's root is never a play folder (set_folder refuses one; save_config does not check).
  if (auto configured = configured_folder(game_dir); configured && !is_root_folder(*configured))
    return *configured;
  if (install.release()) return install.exe_dir();
  return repo / "work" / "play";
}

fs::path save_folder(std::string_view game_dir, const fs::path& repo, const Install& install) {
  // The folder the game is started with (DRAV_FS_SAVE_DIR) and save import fills, in both modes.
  return play_folder(game_dir, repo, install) / "save";
}

fs::path unpack_folder(const Config& config, const fs::path& repo, const Install& install) {
  // The subfolder keeps the unpacked files apart from whatever else the chosen folder holds, and
  // makes even a drive's root usable.
  if (auto configured = configured_folder(config.unpack_dir)) return *configured / "tavo-nup";
  // In a release package the default follows the play folder, so changing game_dir moves it too;
  // in a checkout it stays put.
  if (install.release()) return play_folder(config.game_dir, repo, install) / "nup_dump";
  return repo / "game" / "nup_dump";
}

fs::path repo_game_exe_path(const fs::path& repo) {
  return repo / "tavo" / "build" / "200" / "boot-mirel" / "tavo.exe";
}

// In a checkout `play` has no effect: choosing another play folder does not move the executable.
fs::path game_executable(const fs::path& play, const fs::path& repo, const Install& install) {
  return install.release() ? play / "tavo.exe" : repo_game_exe_path(repo);
}

Result<fs::path> configured_play_folder(const Site& site) {
  Config config = site.load_config();
  auto repo = require_repo(config.repo_dir, site.install);
  if (!repo) return std::move(repo).take_error();
  return play_folder(config.game_dir, *repo, site.install);
}

// Equals the play folder in a release package, but in a checkout it is the build output folder, so
// the two must not be used for each other.
Result<fs::path> game_exe_folder(const Site& site) {
  Config config = site.load_config();
  auto repo = require_repo(config.repo_dir, site.install);
  if (!repo) return std::move(repo).take_error();
  fs::path play = play_folder(config.game_dir, *repo, site.install);
  fs::path exe = game_executable(play, *repo, site.install);
  return exe.has_parent_path() ? exe.parent_path() : play;
}

fs::path locales_dir(const Install& install) { return install.exe_dir() / "locales"; }

// The mode is read from plan.tools, not from the running install, here and in the functions below
// that take a plan, so one plan's paths stay consistent with each other.
fs::path exefs_folder(const PlanFolders& plan) {
  return plan.tools ? plan.play / "exefs" : plan.repository / "game" / "dump" / "exefs";
}

fs::path game_exe_path(const PlanFolders& plan) {
  return plan.tools ? plan.play / "tavo.exe" : repo_game_exe_path(plan.repository);
}

fs::path setup_log_path(const PlanFolders& plan) {
  return plan.tools ? plan.play / "setup.log" : plan.repository / "work" / "setup.log";
}

fs::path play_path(const PlanFolders& plan, const std::vector<std::string>& parts) {
  fs::path out = plan.play;
  // Parts must be relative names: joining an absolute one would replace everything before it. An
  // empty list gives the play folder itself.
  for (const auto& part : parts) out /= path_from_utf8(part);
  return out;
}

fs::path python_exe(const PlanFolders& plan) { return python_exe(plan, setup::tool_probe()); }

fs::path python_exe(const PlanFolders& plan, setup::ToolProbe& probe) {
  // The package's interpreter is returned without a test that it exists, so a missing one is not
  // quietly replaced by another Python.
  if (plan.tools) return *plan.tools / "python" / "python.exe";
  // Taken as set and not tested either: a wrong value is not passed over for the later choices.
  if (auto chosen = probe.env()("ZQ4_PYTHON")) return path_from_utf8(*chosen);
  fs::path venv = platform::venv_python(plan.repository / "tools" / ".venv");
  if (is_file(venv)) return venv;
  if (auto found = probe.find_python()) return *found;
  // Left to the system's program search, under the name this platform gives Python.
  return platform::program_file_name("python");
}

uint32_t build_jobs(uint32_t jobs) { return build_jobs(jobs, platform::logical_processors()); }

// A configured count is kept even when it exceeds the processors: 12 stays 12 on a machine with 4.
// With 0 configured, 8 processors give 7 jobs. One processor has its own case because the
// subtraction would give 0.
uint32_t build_jobs(uint32_t jobs, unsigned logical_processors) {
  if (jobs != 0) return jobs;
  if (logical_processors == 0) return 2;
  if (logical_processors == 1) return 1;
  return static_cast<uint32_t>(logical_processors - 1);
}

}  // namespace tavo
