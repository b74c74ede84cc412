/*
 * Carries out the play command: it checks that nothing else is at work, brings the play folder up
 * to date and hands the game to its own thread. The checks come before the first write, except for
 * the one for a running game, which comes just before the launch. Two holds protect the work: one
 * against updates, which moves on to the game thread, and one on the settings, which lasts until
 * play returns. Success therefore means that the thread was started; how the run goes is told
 * through the game status.
 */
#include "play/play_command.hpp"

#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>

#include "main/dispatcher.hpp"
#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"
#include "play/game_process.hpp"
#include "play/play_files.hpp"
#include "play/play_state.hpp"
#include "play/settings_files.hpp"
#include "setup/engine_status.hpp"
#include "setup/setup_state.hpp"
#include "update/update_guard.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRuntimeIniHeader =
    "; drav.ini: settings of the ZQ4 DO2 recomp runtime. The launcher writes the [fs] and [aoc] paths and "
    "the keys the settings page owns; every other line is left as it is.s.\n";

struct IniEntry {
  std::string_view section;
  std::string_view key;
  std::string_view value;
};

// Written only into a drav.ini that did not exist before, so the user's own choices survive.
constexpr IniEntry kFirstRunDefaults[] = {
    {"log", "path", "drav.log"},         {"am", "operation_mode", "docked"},  {"am", "resolution", "1920x1080"},
    {"gfx", "window_width", "1920"},     {"gfx", "window_height", "1080"},    {"gfx", "present_mode", "fifo"},
    {"dlss", "upscaler", "taau"},        {"dlss", "frame_gen", "0"},          {"upscale", "render_quality", "native"},
    {"upscale", "lock_render_size", "1"}, {"hdr", "mode", "auto"},            {"zq4", "fps", "60"},
};

// The keys play writes have fixed, valid names, so the editor never refuses them.
void set_value(IniDocument& doc, std::string_view section, std::string_view key, std::string_view value) {
  (void)ini_set(doc, section, key, value);
}

// A key that is present but holds nothing except white space counts as missing, so it gets the
// default too.
bool missing_or_blank(const IniDocument& doc, std::string_view section, std::string_view key) {
  auto value = ini_get(doc, section, key);
  return !value || trim_white(*value).empty();
}

// A path written by hand with backslashes counts as the same path.
bool set_if_differs(IniDocument& doc, std::string_view section, std::string_view key, const std::string& value) {
  // An absent key reads as empty, so asking for an empty value leaves it absent and reports no
  // change. The wanted value must use forward slashes, as the stored text is converted before the
  // comparison: a stored C:\game\mods equals C:/game/mods and keeps its spelling.
  std::string current = ini_get(doc, section, key).value_or("");
  for (char& c : current)
    if (c == '\\') c = '/';
  if (current == value) return false;
  set_value(doc, section, key, value);
  return true;
}

std::optional<fs::file_time_type> write_time(const fs::path& path) {
  std::error_code ec;
  auto time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

Status started_thread(App& app, const GameLaunch& launch, platform::FileLock against_update) {
  try {
    // The launch is copied because the caller's belongs to a function that returns at once, and
    // the lock is moved, which is why the lambda is mutable. App is held by reference and must
    // outlive the detached thread.
    std::thread([&app, launch, lock = std::move(against_update)]() mutable {
      run_game(app, launch, std::move(lock));
    }).detach();
    return {};
  } catch (const std::system_error& e) {
    // The status already says "running" at this point, so without an ended status here later
    // starts would be refused.
    std::string message = fill("Could not start tavo.exe: {}", {e.what()});
    set_game_status(app, game_ended(message));
    return fail(std::move(message));
  }
}

template <class T>
Result<std::shared_ptr<T>> managed(App& app, std::string_view field, std::string_view command) {
  auto state = app.state<T>();
  if (!state) return fail(fill("state not managed for field `{}` on command `{}`", {field, command}));
  return state;
}

}  // namespace

IniDocument new_runtime_ini() { return ini_parse(kRuntimeIniHeader); }

// Writes the paths the launcher owns and fills in the values that have none. The result tells
// whether the document must be saved; a fresh one must be in any case.
bool update_runtime_ini(IniDocument& doc, const GameFilesPlan& plan, bool fresh) {
  const PlanFolders folders = plan.folders();
  const bool release = plan.tools.has_value();
  const fs::path& play = plan.play;
  // A release package keeps its caches inside the play folder, a repository checkout under the
  // repository's work folder.
  const fs::path shader_cache = release ? play / "shader_cache" / "spirv" : plan.repository / "work" / "shaders" / "spirv";
  const fs::path bc7_cache = release ? play / "shader_cache" / "bc7" : plan.repository / "work" / "bc7_cache";

  bool changed = fresh;
  // The call comes before "|| changed" on purpose: the other way round, the first change would
  // keep the following keys from being set.
  changed = set_if_differs(doc, "fs", "exefs", display_path(exefs_folder(folders))) || changed;
  changed = set_if_differs(doc, "fs", "main", "") || changed;
  changed = set_if_differs(doc, "fs", "romfs", display_path(plan.romfs)) || changed;
  changed = set_if_differs(doc, "fs", "mods", display_path(play / "mods")) || changed;
  // Without an add-on the value is emptied, so a path from an earlier setup does not linger.
  changed = set_if_differs(doc, "aoc", "dir", plan.addon ? display_path(*plan.addon) : std::string()) || changed;
  changed = set_if_differs(doc, "nvn", "shader_cache", display_path(shader_cache)) || changed;
  changed = set_if_differs(doc, "nvn", "bc7_cache", display_path(bc7_cache)) || changed;
  // A save folder the user has chosen is left alone. The default is written as the relative name
  // "save", and the folder is created along with it.
  if (missing_or_blank(doc, "fs", "save_dir")) {
    std::error_code ec;
    fs::create_directories(play / "save", ec);
    set_value(doc, "fs", "save_dir", "save");
    changed = true;
  }
  if (missing_or_blank(doc, "system", "language")) {
    set_value(doc, "system", "language", "auto");
    changed = true;
  }
  if (fresh)
    for (const auto& entry : kFirstRunDefaults) set_value(doc, entry.section, entry.key, entry.value);
  return changed;
}

void copy_locale_files(const fs::path& play, const std::vector<fs::path>& sources) {
  const fs::path target = play / "locales";
  for (const auto& source : sources) {
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) continue;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const fs::path& file = it->path();
      std::string extension = platform::path_text(file.extension());
      if (!equals_ignoring_ascii_case(extension, ".ini") || !is_file(file) || !file.has_filename()) continue;
      const fs::path destination = target / file.filename();
      // A file already in the target is kept. This preserves the user's edits and makes the
      // earlier source win when two of them offer the same name.
      if (metadata_readable(destination)) continue;
      // A separate error code, because a failed copy is reported and the loop goes on, while an
      // error in ec ends this source.
      std::error_code copy_error;
      fs::create_directories(target, copy_error);
      fs::copy_file(file, destination, copy_error);
      if (copy_error)
        std::cerr << fill("[locales] could not copy {} to {}: {}",
                          {platform::path_text(file), platform::path_text(destination), platform::error_text(copy_error)})
                  << "\n";
    }
  }
}

void refresh_runtime_dll(const fs::path& play, const fs::path& exe_dir) {
  const fs::path target = play / "zq4_rt.dll";
  std::optional<fs::path> source;
  std::optional<fs::file_time_type> source_time;
  // Two places may hold the library: the play folder's runtime folder and the one beside the
  // launcher. The newer file is chosen.
  for (const fs::path& candidate : {play / "runtime" / "zq4_rt.dll", exe_dir / "runtime" / "zq4_rt.dll"}) {
    if (!is_file(candidate)) continue;
    auto time = write_time(candidate);
    // An unreadable time is older than any other; on equal times the later candidate wins.
    const bool later_or_equal = !time ? !source_time : (!source_time || *time >= *source_time);
    if (source && !later_or_equal) continue;
    source = candidate;
    source_time = time;
  }
  // This refreshes a library that is already there; a play folder without one does not receive it
  // here.
  if (!source || !metadata_readable(target)) return;
  auto target_time = write_time(target);
  // The source must be strictly newer, so equal times cause no copy, and a time that cannot be
  // read on either side leaves the target as it is.
  if (!source_time || !target_time || !(*source_time > *target_time)) return;
  std::error_code ec;
  // An empty source, or one whose size cannot be read, must not replace a working library.
  if (fs::file_size(*source, ec) == 0 || ec) return;
  // Through a file beside the target: a copy that fails half-way must not leave a broken
  // library that then looks newer than its source.
  copy_file_replacing(*source, target);
}

Status play(App& app, const PlaySite& site) {
  auto setup_state = managed<setup::Shared>(app, "state", "play");
  if (!setup_state) return std::move(setup_state).take_error();
  auto play_state = managed<PlayState>(app, "state", "play");
  if (!play_state) return std::move(play_state).take_error();

  bool setup_running = false;
  {
    // The setup status is read under its own mutex, which is let go before the further checks.
    std::lock_guard lock((*setup_state)->status_mutex);
    setup_running = (*setup_state)->status.state == "running";
  }
  if (setup_running) return fail("Setup is running. Wait for it or pause it first.");
  if (Status updating = update::refuse_while_updating(app); !updating) return updating;
  // Another launcher's update: held until the game thread ends, so no update starts meanwhile.
  auto against_update = update::hold_against_update(site.site, JobKind::game);
  if (!against_update) return std::move(against_update).take_error();

  const Config config = site.site.load_config();
  auto plan = site.plan_game_files(config);
  if (!plan) return std::move(plan).take_error();
  const fs::path play = plan->play;
  if (!setup::setup_finished(play)) return fail("Setup is not finished: open Setup and press Set up.");

  // Held from before drav.ini is read, so another launcher's write never comes in between.
  auto writing = SettingsWrite::begin(play);
  if (!writing) return std::move(writing).take_error();
  // A drav.ini that is there but cannot be read is the user's settings all the same: stop
  // rather than replace it with a new one.
  const fs::path ini_path = play / "drav.ini";
  auto loaded = ini_load_for_edit(ini_path);
  if (!loaded) return std::move(loaded).take_error();
  // The result can hold a document or nothing; nothing means there is no drav.ini yet, and the
  // first-run defaults apply.
  const bool fresh = !loaded->has_value();
  IniDocument doc = fresh ? new_runtime_ini() : std::move(**loaded);

  std::error_code ec;
  fs::create_directories(play / "mods", ec);
  std::vector<fs::path> locale_sources;
  // The locales beside the packaged tools come first, so they win over files of the same name from
  // the repository.
  if (plan->tools) locale_sources.push_back(plan->tools->parent_path() / "locales");
  locale_sources.push_back(plan->repository / "locales");
  copy_locale_files(play, locale_sources);

  // When each value already fits, the file is not written at all.
  if (update_runtime_ini(doc, *plan, fresh)) {
    Status written = writing->write({FileWrite{ini_path, ini_to_string(doc)}});
    if (!written) return written;
  }

  GameLaunch launch;
  launch.play = play;
  launch.launcher_dir = site.site.install.exe_dir();
  launch.minimize_on_play = config.minimize_on_play;
  launch.release = plan->tools.has_value();

  bool game_running = false;
  {
    std::lock_guard lock((*play_state)->mutex);
    game_running = (*play_state)->status.state == "running";
  }
  if (game_running) return fail("The game is already running.");

  launch.exe = game_exe_path(plan->folders());
  if (!is_file(launch.exe)) return fail(fill("tavo.exe was not found at {}. Run Set up first.", {display_path(launch.exe)}));
  if (launch.release)
    refresh_runtime_dll(play, launch.launcher_dir);
  else
    launch.launch_script = plan->repository / "tools" / "run" / "play-tavo.cmd";

  // Published before the thread exists, so a second play request arriving before the process is up
  // already finds the game running.
  GameStatus starting = idle_game_status();
  starting.state = "running";
  starting.message = "Starting tavo.exe...";
  set_game_status(app, std::move(starting));
  return started_thread(app, launch, std::move(*against_update));
}

void register_play_commands(CommandTable& table, PlaySiteSource site) {
  table.add({"play", Runs::ui_thread, [site](App& app, const Args&) -> Result<Json> {
               // The site is asked for anew on each command rather than kept from registration.
               Status started = play(app, site());
               if (!started) return std::move(started).take_error();
               return Json(nullptr);
             }});
  register_game_status_command(table);
}

}  // namespace tavo
