#include "update/update_job.hpp"

#include <exception>
#include <thread>

#include "main/dispatcher.hpp"
#include "main/format.hpp"
#include "main/sha256.hpp"
#include "platform/platform.hpp"
#include "update/install_journal.hpp"
#include "update/rebuild_check.hpp"
#include "update/update_download.hpp"
#include "update/update_install.hpp"
#include "update/update_lock.hpp"
#include "update/update_progress.hpp"
#include "update/update_unpack.hpp"

namespace tavo::update {
namespace {

namespace fs = std::filesystem;

// The state comes by reference and is read after the lock is taken; passing it by value would copy
// it while another thread may write it.
bool running(std::mutex& mutex, const std::string& state) {
  std::lock_guard lock(mutex);
  return state == "running";
}

// A verified archive already in update/ is used again.
bool reusable(const fs::path& archive, const Release& release) {
  std::error_code ec;
  // The cheap tests come first: a missing or partly loaded archive fails on its type or size, and
  // the digest is computed just for a file of the right length.
  if (!fs::is_regular_file(archive, ec) || fs::file_size(archive, ec) != release.size || ec) return false;
  auto digest = sha256_file(archive);
  return digest && *digest == release.sha256;
}

Result<RebuildVerdict> update_steps(UpdateReporter& reporter, const Release& release, const UpdateFolders& folders,
                                    const HostingAddresses& hosting, uint64_t unknown_size_limit) {
  if (release.sha256.size() != 64)
    return fail(
        "GitHub lists no checksum for this download, so it cannot be verified. Download the package from the "
        "release page instead.");
  if (!usable_asset_name(release.asset_name)) return fail("The release's file name is not usable.");
  if (!usable_asset_url(release.asset_url, hosting))
    return fail("The release's download address is not usable, so nothing was downloaded.");

  const fs::path update = folders.install / "update";
  std::error_code ec;
  fs::create_directories(update, ec);
  if (ec) return fail(fill("cannot create {}: {}", {platform::path_text(update), platform::error_text(ec)}));
  // What an install left half done must go back before the stage that witnesses it is cleared.
  if (!roll_back_interrupted_install(folders.install, update / kJournalName))
    return fail(
        "An earlier update was not undone completely. Start the launcher again, so that it puts the earlier "
        "version back.");

  const fs::path archive = update / kArchiveName;
  if (!reusable(archive, release)) {
    if (Status fetched = download_archive(reporter, release, archive, hosting, unknown_size_limit); !fetched)
      return std::move(fetched).take_error();
  }
  if (Status go_on = bail_if_update_cancelled(reporter.shared()); !go_on) return std::move(go_on).take_error();
  const fs::path stage = update / "stage";
  auto root = unpack_update(reporter, archive, stage);
  if (!root) return std::move(root).take_error();
  if (Status go_on = bail_if_update_cancelled(reporter.shared()); !go_on) return std::move(go_on).take_error();

  set_update_progress(reporter, "install", 0, 0, "Installing");
  if (Status installed = apply_update(folders.install, *root, update / "old"); !installed)
    return std::move(installed).take_error();
  fs::remove(archive, ec);
  (void)platform::remove_tree(stage);

  set_update_progress(reporter, "check", 0, 0, "Checking whether the game has to be built again");
  return check_rebuild(folders.install, folders.play);
}

}  // namespace

UpdateStatus update_status(Shared& shared) {
  std::lock_guard lock(shared.mutex);
  UpdateStatus copy = shared.status;
  if (copy.state.empty()) copy.state = "idle";
  return copy;
}

Status start_update(App& app, const std::shared_ptr<Shared>& shared, setup::Shared& setup, PlayState& play,
                    const Release& release, const Site& site) {
  if (!site.install.release()) return fail("Updates are for the release package. In a checkout, use git.");
  if (release.asset_url.empty()) return fail(fill("Release {} has no package for this system yet.", {release.version}));
  if (running(setup.status_mutex, setup.status.state)) return fail("Setup is running. Wait for it or pause it first.");
  if (running(play.mutex, play.status.state)) return fail("The game is running. Close it first.");
  UpdateFolders folders;
  folders.install = site.install.exe_dir();
  HeldLocks held;
  {
    std::lock_guard lock(shared->mutex);
    if (shared->status.state == "running") return fail("An update is already running.");
    // Another launcher's update of the same folder, or its build or game.
    auto taken = lock_update(site);
    if (!taken) return std::move(taken).take_error();
    held = std::move(*taken);
    shared->status = UpdateStatus{"running", "download", 0, 0, "Starting", release.version, std::nullopt, ""};
  }
  const Config config = site.load_config();
  const auto repo = find_repo(config.repo_dir, site.install);
  folders.play = repo ? play_folder(config.game_dir, *repo, site.install) : folders.install;
  shared->cancel.exchange(false);
  try {
    std::thread([&app, release, folders = std::move(folders), shared, held = std::move(held)]() mutable {
      run_update(app, std::move(release), std::move(folders), std::move(shared), std::move(held));
    }).detach();
  } catch (const std::exception& e) {
    const std::string message = fill("could not start the update thread: {}", {e.what()});
    std::lock_guard lock(shared->mutex);
    shared->status = UpdateStatus{"error", "", 0, 0, message, release.version, std::nullopt, ""};
    return fail(message);
  }
  return {};
}

void run_update(App& app, Release release, UpdateFolders folders, std::shared_ptr<Shared> shared,
                HeldLocks lock) {
  try {
    UpdateReporter reporter(*shared, [&app](const UpdateStatus& status) { app.emit("update-status", to_json(status)); });
    Result<RebuildVerdict> outcome = fail("the update worker stopped");
    try {
      outcome = update_steps(reporter, release, folders, app.hosting(), app.unknown_size_limit());
    } catch (const std::exception& e) {
      outcome = fail(fill("the update worker stopped: {}", {e.what()}));
    } catch (...) {
      outcome = fail("the update worker stopped");
    }
    UpdateStatus final{"error", "", 0, 0, "", release.version, std::nullopt, ""};
    if (outcome) {
      final.state = "done";
      final.phase = "done";
      final.message = fill("Version {} is installed. Restart the launcher to use it.", {release.version});
      final.rebuild = outcome->rebuild;
      final.rebuild_reason = outcome->reason;
    } else {
      final.message = outcome.error();
    }
    // Let go before the end is told, so a start that follows it finds the lock free.
    lock.release();
    reporter.replace(std::move(final));
  } catch (...) {
    // Even reporting failed: leave the job stopped, so a new run can start.
    lock.release();
    try {
      std::lock_guard lock(shared->mutex);
      shared->status = UpdateStatus{"error", "", 0, 0, "the update worker stopped", release.version, std::nullopt, ""};
    } catch (...) {
    }
  }
}

// Sets the flag and returns without waiting; the worker's next check ends the run. Once the
// install has begun, it no longer stops it.
void cancel_update(Shared& shared) { shared.cancel.exchange(true); }

Status restart_launcher(App& app, const Install& install) {
  const fs::path folder = install.exe_dir();
  platform::ProcessSpec spec;
  spec.program = folder / platform::program_file_name("tavo-launcher.exe");
  spec.cwd = folder;
  spec.no_window = true;  // POSIX: a session of its own, so it outlives this process
  // The new process is started before this one is asked to exit, so a failed start leaves the user
  // with a running launcher.
  if (Status started = platform::spawn_detached(spec); !started)
    return fail(fill("cannot start {}: {}", {platform::path_text(spec.program), started.error()}));
  if (app.has_shell()) app.shell().exit(0);
  return {};
}

// Missing managed state becomes an error answer, except in cancel_update, where there is then
// nothing to cancel and the answer is null as usual.
void register_update_commands(CommandTable& table) {
  table.add({"update_status", Runs::ui, [](App& app, const Args&) -> Result<Json> {
               auto shared = app.state<Shared>();
               if (!shared) return fail("state not managed for field `state` on command `update_status`");
               return to_json(update_status(*shared));
             }});
  table.add({"start_update", Runs::ui_thread, [](App& app, const Args& args) -> Result<Json> {
               auto shared = app.state<Shared>();
               if (!shared) return fail("state not managed for field `state` on command `start_update`");
               auto setup = app.state<setup::Shared>();
               if (!setup) return fail("state not managed for field `setupState` on command `start_update`");
               auto play = app.state<PlayState>();
               if (!play) return fail("state not managed for field `playState` on command `start_update`");
               auto release = args.record<Release>("release", read_release_argument);
               if (!release) return std::move(release).take_error();
               Status started = start_update(app, shared, *setup, *play, *release, Site::current());
               if (!started) return std::move(started).take_error();
               return Json(nullptr);
             }});
  table.add({"cancel_update", Runs::ui, [](App& app, const Args&) -> Result<Json> {
               if (auto shared = app.state<Shared>()) cancel_update(*shared);
               return Json(nullptr);
             }});
  table.add({"restart_launcher", Runs::ui, [](App& app, const Args&) -> Result<Json> {
               Status restarted = restart_launcher(app, Install::current());
               if (!restarted) return std::move(restarted).take_error();
               return Json(nullptr);
             }});
}

}  // namespace tavo::update
