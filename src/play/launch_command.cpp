/*
 * Turns a play folder and an executable into a complete process description, preparing the folder
 * on the way. The environment is built in layers: entries from launch.env, then renderer defaults
 * where nobody has chosen a value, then the launcher's own paths and the settings read from
 * drav.ini. set_env_var keeps one entry per name, so the order of these layers decides who wins.
 * Failures while preparing files are ignored, which lets the start go ahead with whatever is
 * there.
 */
#include "play/launch_command.hpp"

#include <cstdint>

#include "ini/ini.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"
#include "play/play_files.hpp"

namespace tavo {
namespace {

// Values the renderer works best with, unless the user or the launcher's own environment says
// otherwise.
constexpr std::pair<std::string_view, std::string_view> kRendererDefaults[] = {
    {"VELK_NX2_TRY_TEX_WRITEBACK", "2"},
    {"VELK_NX2_NVN_FEEDBACK_REUSE", "100000"},
    {"VELK_NX2_NVN_FEEDBACK_REUSE_PROGRAM", "1"},
    {"VELK_NX2_NVN_HMMA_DIRECT", "1"},
    {"VELK_NX2_NVN_HMMA_INLINE", "1"},
};

constexpr std::string_view kInterposer = "sl.interposer.dll";

fs::path chosen_exefs(const fs::path& play) {
  const fs::path patched = play / "build" / "exefs-patched";
  // Both files must be present for the patched folder to be used; with one of them absent the game
  // starts from the plain exefs.
  if (is_file(patched / "m3_state.json") && is_file(patched / "main")) return patched;
  return play / "exefs";
}

fs::path log_file(const fs::path& play, std::chrono::system_clock::time_point now) {
  // A clock at 1700000000 s names play-1700000000.log, and a clock before 1970 is counted as 0.
  // Two starts within the same second get the same name.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return play / "work" / "logs" / ("play-" + std::to_string(seconds < 0 ? 0 : seconds) + ".log");
}

// An unreadable file, or one that is not UTF-8, has no entries.
std::vector<EnvVar> read_launch_env(const fs::path& play) {
  std::vector<EnvVar> entries;
  auto bytes = read_file_bytes(play / "launch.env");
  if (!bytes || !valid_utf8(*bytes)) return entries;
  size_t pos = 0;
  while (auto entry = next_launch_env_entry(*bytes, pos)) entries.push_back(std::move(*entry));
  return entries;
}

// The renderer defaults are looked up ignoring case, the DRAV_ names exactly as spelled.
bool has_entry(const std::vector<EnvVar>& entries, std::string_view name, bool ignore_case) {
  for (const auto& [entry, value] : entries)
    if (ignore_case ? equals_ignoring_ascii_case(entry, name) : entry == name) return true;
  return false;
}


}  // namespace

LaunchFacts LaunchFacts::current() {
  return LaunchFacts{[](const std::string& name) { return platform::get_env(name); },
                     std::chrono::system_clock::now()};
}

std::string path_arg(const fs::path& path) {
  // The conversion to UTF-8 can throw for a name that has no valid form in it; path_text then
  // supplies the text instead.
  try {
    const std::u8string bytes = path.u8string();
    return std::string(bytes.begin(), bytes.end());
  } catch (...) {
    return platform::path_text(path);
  }
}

void set_env_var(std::vector<EnvVar>& env, std::string name, std::string value) {
  for (auto& [existing, old] : env) {
    if (platform::same_env_name(existing, name)) {
      // The new spelling of the name replaces the old one along with the value, and the entry
      // keeps its place in the list.
      existing = std::move(name);
      old = std::move(value);
      return;
    }
  }
  env.emplace_back(std::move(name), std::move(value));
}

std::optional<EnvVar> next_launch_env_entry(std::string_view text, size_t& pos) {
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Steps past the newline, or stays at the end of the text, where the next call finds nothing
    // more and returns none.
    pos = end == text.size() ? end : end + 1;
    if (!line.empty() && line.back() == '\r' && end != text.size()) line.remove_suffix(1);
    std::string_view content = trim_white(line);
    // A "#" starts a comment at the beginning of a line and nowhere else: "A=1 # x" gives A the
    // value "1 # x".
    if (!content.empty() && content.front() == '#') continue;
    // The first "=" divides the line, so a value may contain more of them: "A = b=c" gives A the
    // value "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = trim_white(line.substr(0, eq));
    // A variable without a name cannot be passed to a process.
    if (name.empty()) continue;
    return EnvVar{std::string(name), std::string(trim_white(line.substr(eq + 1)))};
  }
  return std::nullopt;
}

std::optional<std::string> read_runtime_ini_value(const fs::path& folder, std::string_view section,
                                                  std::string_view key) {
  // Read as the editor reads it: a file in an 8-bit code page keeps its bytes when the launcher
  // writes it, so its other lines must not hide the values the launcher itself sets. A value
  // that is not UTF-8 is none.
  auto doc = ini_read_file(folder / "drav.ini");
  if (!doc) return std::nullopt;
  auto value = ini_get(*doc, section, key);
  if (!value || !valid_utf8(*value)) return std::nullopt;
  std::string trimmed(trim_white(*value));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The first text goes to the game as its fps value, the second as the present rate. "0" and "30"
// both give 0 and 30, "144" gives 144 twice, and an absent value, "25", "241" or plain words fall
// back to 60 and 60.
FpsSetting fps_setting_for(const std::optional<std::string>& value) {
  const std::string_view text = value ? trim_white(*value) : std::string_view();
  if (text.empty()) return {"60", "60"};
  if (text == "0" || text == "30") return {"0", "30"};
  auto number = parse_decimal_u32(text);
  if (number && *number >= 31 && *number <= 240) return {std::to_string(*number), std::to_string(*number)};
  return {"60", "60"};
}

FpsSetting read_fps_setting(const fs::path& folder) {
  return fps_setting_for(read_runtime_ini_value(folder, "zq4", "fps"));
}

void sync_streamline_runtime(const fs::path& play) {
  const fs::path source = play / "upscalers" / "streamline";
  const fs::path target = play / "user" / "streamline";
  // Without its interposer the source is not a finished download; with one in the target the copy
  // has already been made.
  if (!is_file(source / kInterposer) || is_file(target / kInterposer)) return;
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return;
  fs::directory_iterator it(source, ec);
  if (ec) return;
  // The interposer goes last, and only after every other file made it: its presence is what
  // marks the copy as done, so a failed copy must leave it out for the next start to retry.
  bool all_copied = true;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code type_error;
    // The separate error code keeps an entry of unreadable type from ending the loop. Such entries
    // and subfolders are skipped without counting as a failed copy.
    if (!it->is_regular_file(type_error) || it->path().filename() == kInterposer) continue;
    // The copy stands left of the &&, so the remaining files are still tried after one has failed.
    all_copied = copy_file_replacing(it->path(), target / it->path().filename()) && all_copied;
  }
  if (!all_copied) return;
  copy_file_replacing(source / kInterposer, target / kInterposer);
}

LaunchCommand build_launch_command(const fs::path& play, const fs::path& exe) {
  return build_launch_command(play, exe, LaunchFacts::current());
}

LaunchCommand build_launch_command(const fs::path& play, const fs::path& exe, const LaunchFacts& facts) {
  std::error_code ec;
  // The game's log goes into this folder. Errors here and from the removal below are not read, so
  // neither stops the start.
  fs::create_directories(play / "work" / "logs", ec);
  const fs::path log = log_file(play, facts.now);
  fs::remove(play / "shader_cache" / "spirv.preload.pack", ec);

  LaunchCommand launch;
  launch.program = exe;
  launch.args = {"--exefs", path_arg(chosen_exefs(play)), "--link", "host", "--gfx", "window", "--log", path_arg(log)};
  launch.cwd = play;

  const std::vector<EnvVar> user = read_launch_env(play);
  // Going through set_env_var lets a later line of launch.env replace an earlier one with the same
  // name.
  for (const auto& [name, value] : user) set_env_var(launch.env, name, value);
  for (const auto& [name, value] : kRendererDefaults) {
    // A variable in the launcher's own environment reaches the game by inheritance, and adding the
    // default would override it.
    if (has_entry(user, name, true) || facts.launcher_env(std::string(name))) continue;
    set_env_var(launch.env, std::string(name), std::string(value));
  }

  // From here on the launcher's values replace those of launch.env, because the game has to use
  // the same folders as the launcher. The romfs and dlc folders are exceptions that the user may
  // redirect.
  set_env_var(launch.env, "DRAV_INI", path_arg(play / "drav.ini"));
  // With no language in drav.ini, one given in launch.env stays in force.
  if (auto language = read_runtime_ini_value(play, "system", "language"))
    set_env_var(launch.env, "DRAV_SYSTEM_LANGUAGE", *language);
  FpsSetting fps = read_fps_setting(play);
  set_env_var(launch.env, "DRAV_ZQ4_FPS", fps.fps);
  set_env_var(launch.env, "DRAV_NVN_PRESENT_INTERVAL_HZ", fps.present_hz);
  if (!has_entry(user, "DRAV_FS_ROMFS", false)) set_env_var(launch.env, "DRAV_FS_ROMFS", path_arg(play / "romfs"));
  set_env_var(launch.env, "DRAV_FS_SAVE_DIR", path_arg(play / "save"));
  set_env_var(launch.env, "DRAV_NVN_SHADER_CACHE", path_arg(play / "shader_cache" / "spirv"));
  set_env_var(launch.env, "DRAV_NVN_DUMP_MISSING", path_arg(play / "work" / "missing"));
  if (is_folder(play / "dlc") && !has_entry(user, "DRAV_AOC_DIR", false))
    set_env_var(launch.env, "DRAV_AOC_DIR", path_arg(play / "dlc"));

  sync_streamline_runtime(play);
  return launch;
}

}  // namespace tavo
