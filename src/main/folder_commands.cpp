/*
 * Answers the front end's questions about where the game lives, stores the two folder choices, and
 * opens the play folder or one of the game's report files. Each table entry checks its arguments,
 * builds a Site for that one call and hands it to a plain function, which can equally be run on
 * another Site or with another opener. The folder answers all take the same path: load the
 * settings, find the repository, then derive the play folder from both, and only then the
 * executable or the unpack folder. set_folder ends in folders_snapshot, so its answer shows what
 * the stored text turned into.
 */
#include "main/folder_commands.hpp"

#include "main/dispatcher.hpp"
#include "main/format.hpp"
#include "main/guards.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// `is_default`: the setting is empty, or counts as unset (see configured_folder).
Json folder_info(const fs::path& folder, bool is_default, uint64_t need) {
  FreeSpace free = free_disk_space(folder);
  Json info = Json::object();
  info["path"] = display_path(folder);
  info["is_default"] = is_default;
  // Space that could not be measured is sent as null, not 0, so the reader can tell "unknown" from
  // a full disk.
  info["free"] = free.measured ? Json(free.bytes) : Json(nullptr);
  info["need"] = need;
  return info;
}

// The crash, freeze, fatal-error and log files the game leaves in the play folder.
constexpr std::string_view kGameFiles[] = {"pylk_crash.txt", "pylk_freeze.txt", "pylk_fatal.txt", "pylk.log"};

}  // namespace

Json get_overview(const Site& site) {
  Config config = site.load_config();
  Json overview = Json::object();
  // A missing repository is an ordinary answer here, not an error. The same five keys are filled
  // in either way, and repo_dir then echoes the setting as stored instead of a resolved path.
  auto repo = find_repo(config.repo_dir, site.install);
  if (!repo) {
    overview["repo_dir"] = config.repo_dir;
    overview["repo_ok"] = false;
    overview["game_dir"] = "";
    overview["exe"] = "";
    overview["exe_exists"] = false;
    return overview;
  }
  fs::path play = play_folder(config.game_dir, *repo, site.install);
  // Needs the play folder first: in a release package the executable lies inside it, while in a
  // checkout it is the repository's build output.
  fs::path exe = game_executable(play, *repo, site.install);
  overview["repo_dir"] = display_path(*repo);
  overview["repo_ok"] = true;
  overview["game_dir"] = display_path(play);
  overview["exe"] = display_path(exe);
  overview["exe_exists"] = is_file(exe);
  return overview;
}

// Unlike get_overview, this fails when no repository is found, because without one the default
// folders cannot be worked out.
Result<Json> folders_snapshot(const Site& site) {
  Config config = site.load_config();
  auto repo = require_repo(config.repo_dir, site.install);
  if (!repo) return std::move(repo).take_error();
  fs::path play = play_folder(config.game_dir, *repo, site.install);
  fs::path unpack = unpack_folder(config, *repo, site.install);
  const bool built = is_file(game_executable(play, *repo, site.install));
  // The marker file alone decides: a folder that holds unpacked files but no marker still reports
  // the full kUnpackSpace as needed.
  const bool unpacked = is_file(unpack / ".nup_done");
  Json folders = Json::object();
  const auto chosen_play = configured_folder(config.game_dir);
  // Mirrors play_folder, which ignores a drive's root: with "D:/" stored, the path shown is the
  // mode's default, so is_default must be true as well. Once the game is built the need drops to
  // 0.
  folders["game"] = folder_info(play, !chosen_play || is_root_folder(*chosen_play), built ? 0 : kBuildSpace);
  // A root counts as a real choice here: "D:/" gives D:/tavo-nup with is_default false.
  folders["unpack"] = folder_info(unpack, !configured_folder(config.unpack_dir), unpacked ? 0 : kUnpackSpace);
  folders["built"] = built;
  return folders;
}

// Stores one folder choice and answers with the new snapshot. Empty or blank text is valid and
// clears the choice, so the default applies again. Every refusal comes before store_config, so a
// refused call leaves the settings as they were.
Result<Json> set_folder(App& app, const Site& site, std::string_view which, std::string_view path) {
  Status idle = ensure_not_busy(app);
  if (!idle) return std::move(idle).take_error();
  Config config = site.load_config();
  const std::string trimmed(trim_white(path));
  if (!trimmed.empty()) {
    if (Status clean = check_path_text(trimmed); !clean) return std::move(clean).take_error();
    fs::path folder = path_from_utf8(trimmed);
    // configured_folder treats a relative path as unset, so without this test the choice would be
    // stored and then silently ignored.
    if (!folder.is_absolute()) return fail("Choose a full folder path.");
    // Only the play folder is refused a root; unpack_folder adds its own subfolder to whatever is
    // chosen.
    if (which == "game" && is_root_folder(folder))
      return fail("Choose a folder, not the root of a drive (for example D:/Games/TAVO).");
  }
  if (which == "unpack")
    config.unpack_dir = trimmed;
  else if (which == "game")
    config.game_dir = trimmed;
  else
    return fail("unknown folder");
  Status stored = site.store_config(config);
  if (!stored) return std::move(stored).take_error();
  return folders_snapshot(site);
}

std::string start_page() { return start_page_from(platform::get_env("TAVO_LAUNCHER_PAGE")); }

// An unset variable and bytes that are not UTF-8 both give an empty text, since the value goes out
// as JSON, whose strings must be UTF-8.
std::string start_page_from(const std::optional<std::string>& value) {
  if (!value || !valid_utf8(*value)) return "";
  return *value;
}

Status open_game_file(const Site& site, std::string_view name, const Opener& open) {
  bool accepted = false;
  // The whole name must equal a listed one, so "../pylk.log" or a name with a folder in it is
  // refused before it is joined to the play folder.
  for (auto known : kGameFiles) accepted = accepted || known == name;
  if (!accepted) return fail("That file cannot be opened from here.");
  auto play = configured_play_folder(site);
  if (!play) return std::move(play).take_error();
  fs::path file = *play / std::string(name);
  if (!is_file(file)) return fail(fill("{} does not exist.", {name}));
  return open(file);
}

Status open_game_dir(const Site& site, const Opener& open) {
  auto play = configured_play_folder(site);
  if (!play) return std::move(play).take_error();
  std::error_code ec;
  // An existing folder is no error here. Creating it first lets the command work before anything
  // has been put in the play folder.
  fs::create_directories(*play, ec);
  if (ec) return fail(platform::error_text(ec));
  return open(*play);
}

void register_folder_commands(CommandTable& table) {
  // Site::current() is called inside the handler, not at registration, so each command sees the
  // install as it is at that moment.
  table.add({"get_overview", Runs::ui, [](App&, const Args&) -> Result<Json> {
               return get_overview(Site::current());
             }});
  table.add({"get_folders", Runs::ui, [](App&, const Args&) -> Result<Json> {
               return folders_snapshot(Site::current());
             }});
  table.add({"set_folder", Runs::ui, [](App& app, const Args& args) -> Result<Json> {
               auto which = args.text("which");
               if (!which) return std::move(which).take_error();
               auto path = args.text("path");
               if (!path) return std::move(path).take_error();
               return set_folder(app, Site::current(), *which, *path);
             }});
  table.add({"start_page", Runs::ui, [](App&, const Args&) -> Result<Json> { return Json(start_page()); }});
  // The open commands are tasks: the opener is given a few seconds to fail, off the UI thread.
  table.add({"open_game_file", Runs::task, [](App&, const Args& args) -> Result<Json> {
               auto name = args.text("name");
               if (!name) return std::move(name).take_error();
               return null_answer(open_game_file(Site::current(), *name, open_in_explorer));
             }});
  table.add({"open_game_dir", Runs::task, [](App&, const Args&) -> Result<Json> {
               return null_answer(open_game_dir(Site::current(), open_in_explorer));
             }});
}

}  // namespace tavo
