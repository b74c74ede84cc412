/*
 * Carries out the save commands: listing saves and backups, backing up, restoring, deleting a
 * backup and opening the two folders. Commands that change something start with idle_save_places,
 * which refuses while the app is busy, takes the saves lock of the play folder and hands back the
 * folders together with that lock. The listing and the open commands use save_places alone and
 * hold no lock. Errors go up unchanged or with a sentence around them, and register_save_commands
 * turns the answers into JSON.
 */
#include "play/saves.hpp"

#include "main/dispatcher.hpp"
#include "main/format.hpp"
#include "main/guards.hpp"
#include "main/system_helpers.hpp"
#include "platform/platform.hpp"
#include "play/save_backups.hpp"
#include "play/save_copy.hpp"
#include "play/save_files.hpp"
#include "play/save_import.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

struct SavePlaces {
  fs::path save;
  fs::path play;
};

// The site is asked for its config on each call; no folder is remembered between two commands.
Result<SavePlaces> save_places(const Site& site) {
  Config config = site.load_config();
  auto repo = require_repo(config.repo_dir, site.install);
  if (!repo) return std::move(repo).take_error();
  return SavePlaces{save_folder(config.game_dir, *repo, site.install),
                    play_folder(config.game_dir, *repo, site.install)};
}

// The places of a command that changes saves or backups: while neither the game nor a build
// runs, and while no other launcher changes the saves of the same play folder.
struct ChangingSaves {
  SavePlaces places;
  // Held as long as this value lives, so a command keeps the whole struct in a local until its
  // last file change. Copying out only `places` would let the lock go too early.
  platform::FileLock lock;
};

// The order matters: the lock needs the play folder from save_places, and incomplete backups may
// only be removed under the lock, as another launcher's unfinished backup would be removed too.
Result<ChangingSaves> idle_save_places(App& app, const Site& site) {
  Status idle = ensure_not_busy(app);
  if (!idle) return std::move(idle).take_error();
  auto places = save_places(site);
  if (!places) return std::move(places).take_error();
  auto lock = lock_play_job(places->play, PlayJob::saves);
  if (!lock) return std::move(lock).take_error();
  // No other backup can be in the making now: what is incomplete was cut short.
  remove_incomplete_backups(backups_folder(places->play));
  return ChangingSaves{std::move(*places), std::move(*lock)};
}

// The user's own save folder when there is one, else the save folder.
fs::path saves_dir_to_open(const fs::path& save) {
  std::error_code ec;
  // Without an account folder `ec` is set, the loop does not run and the save folder is the
  // answer. With several user folders the first one listed wins, and the file system promises no
  // order.
  fs::directory_iterator it(save / "account", ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code dir_ec;
    if (it->is_directory(dir_ec) && !is_work_name(platform::path_text(it->path()))) return it->path();
  }
  return save;
}

// A folder that is already there is no error for create_directories, so this works for the first
// opening and for later ones.
Status create_and_open(const fs::path& folder, const Opener& open) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(platform::error_text(ec));
  return open(folder);
}

}  // namespace

// Makes no busy test and takes no lock, so it also answers while the game runs; the lists show one
// moment and may be outdated soon after.
Result<Json> saves_overview(const Site& site) {
  auto places = save_places(site);
  if (!places) return std::move(places).take_error();
  const fs::path backups = backups_folder(places->play);
  Json files = Json::array();
  for (const auto& file : list_save_files(places->save)) files.push_back(to_json(file));
  Json listed = Json::array();
  for (const auto& backup : list_save_backups(backups)) listed.push_back(to_json(backup));
  return Json{{"save_dir", display_path(places->save)},
              {"backup_dir", display_path(backups)},
              {"files", std::move(files)},
              {"backups", std::move(listed)}};
}

Result<std::string> backup_saves(App& app, const Site& site) {
  auto changing = idle_save_places(app, site);
  if (!changing) return std::move(changing).take_error();
  // Points into `changing`, which has to stay alive as the owner of the lock.
  const SavePlaces* places = &changing->places;
  return create_save_backup(places->save, places->play, "", platform::precise_now());
}

// The steps that can refuse, up to the backup of the present saves, come before the first change
// to the save folder. After that, account is cleared and the chosen backup is copied in.
Result<std::optional<std::string>> restore_saves(App& app, const Site& site, std::string_view id) {
  auto changing = idle_save_places(app, site);
  if (!changing) return std::move(changing).take_error();
  const SavePlaces* places = &changing->places;
  auto backup = resolve_backup(places->play, id);
  if (!backup) return std::move(backup).take_error();
  // Checked with the listing's rules: a backup with nothing but ".meta" files counts as empty and
  // is refused before anything is cleared.
  if (list_save_files(*backup).empty()) return fail(fill("The backup {} holds no save files.", {id}));

  // Everything the restore clears or overwrites is kept first, also files the listing leaves
  // out (metadata, deep folders): nothing is cleared until that backup exists.
  std::optional<std::string> kept;
  // A folder that cannot be read also answers true here. The backup is then tried, and if it fails
  // the restore ends with the saves untouched. When there is nothing to copy, `kept` stays empty.
  if (holds_copyable_files(places->save)) {
    auto made = write_save_backup(places->save, places->play, kBeforeRestore, platform::precise_now());
    if (!made) return std::move(made).take_error();
    kept = std::move(*made);
  }
  const fs::path account = places->save / "account";
  std::error_code ec;
  // Only a real account folder is cleared. If it is missing or a link, this step is skipped. Files
  // beside account are not cleared: one that the backup also holds is overwritten, the others
  // stay.
  if (fs::is_directory(fs::symlink_status(account, ec)) && !is_reparse_point(account)) {
    Status cleared = remove_save_tree(account, Links::keep);
    if (!cleared) return fail(fill("cannot clear {}: {}", {platform::path_text(account), cleared.error()}));
  }
  auto copied = copy_save_tree(*backup, places->save);
  if (!copied) return std::move(copied).take_error();
  return kept;
}

Status delete_save_backup(App& app, const Site& site, std::string_view id) {
  auto changing = idle_save_places(app, site);
  if (!changing) return std::move(changing).take_error();
  const SavePlaces* places = &changing->places;
  auto backup = resolve_backup(places->play, id);
  if (!backup) return std::move(backup).take_error();
  // Links::remove, unlike in the restore: with Links::keep a single link inside would leave the
  // backup's folder standing while the call still reports success.
  Status removed = remove_save_tree(*backup, Links::remove);
  if (!removed) return fail(fill("cannot delete {}: {}", {platform::path_text(*backup), removed.error()}));
  return {};
}

Status open_saves_dir(const Site& site, const Opener& open) {
  auto places = save_places(site);
  if (!places) return std::move(places).take_error();
  // Creating changes nothing when a user folder was found; it matters for the fallback, the save
  // folder, which may not exist yet.
  return create_and_open(saves_dir_to_open(places->save), open);
}

Status open_backups_dir(const Site& site, const Opener& open) {
  auto places = save_places(site);
  if (!places) return std::move(places).take_error();
  return create_and_open(backups_folder(places->play), open);
}

void register_save_commands(CommandTable& table) {
  // Site::current is handed over uncalled, so each command asks for the site when it runs, not at
  // registration.
  register_save_commands(table, Site::current, open_in_explorer);
}

// The handlers capture `site` and `open` by value, because they run after this call has returned.
void register_save_commands(CommandTable& table, std::function<Site()> site, Opener open) {
  table.add({"saves_overview", Runs::ui, [site](App&, const Args&) { return saves_overview(site()); }});
  // Tasks: the opener is given a few seconds to fail, off the UI thread.
  table.add({"open_saves_dir", Runs::task,
             [site, open](App&, const Args&) { return null_answer(open_saves_dir(site(), open)); }});
  table.add({"open_backups_dir", Runs::task,
             [site, open](App&, const Args&) { return null_answer(open_backups_dir(site(), open)); }});
  table.add({"backup_saves", Runs::ui, [site](App& app, const Args&) -> Result<Json> {
               auto id = backup_saves(app, site());
               if (!id) return std::move(id).take_error();
               return Json(*id);
             }});
  table.add({"restore_saves", Runs::ui, [site](App& app, const Args& args) -> Result<Json> {
               auto id = args.text("id");
               if (!id) return std::move(id).take_error();
               auto kept = restore_saves(app, site(), *id);
               if (!kept) return std::move(kept).take_error();
               // Two layers: the Result was tested above, the optional inside it tells whether a
               // backup was made. With one the answer is its id, without one it is null.
               return *kept ? Json(**kept) : Json(nullptr);
             }});
  table.add({"delete_save_backup", Runs::ui, [site](App& app, const Args& args) -> Result<Json> {
               auto id = args.text("id");
               if (!id) return std::move(id).take_error();
               return null_answer(delete_save_backup(app, site(), *id));
             }});
  table.add({"import_saves", Runs::ui, [site](App&, const Args& args) -> Result<Json> {
               auto path = args.text("path");
               if (!path) return std::move(path).take_error();
               auto message = import_saves(site(), *path);
               if (!message) return std::move(message).take_error();
               return Json(*message);
             }});
}

}  // namespace tavo
