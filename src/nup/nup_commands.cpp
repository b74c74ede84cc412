/*
 * Carries the import command from its argument to its answer. Cheap refusals come first, then the
 * unpack folder is worked out from the saved config. An in-process flag and after it a lock on the
 * play folder are taken, and the unpack runs on the blocking pool with hooks that call back into
 * the app. The flag is cleared by a destructor, so each return after it is taken frees it for the
 * next import.
 */
#include "nup/nup_commands.hpp"

#include <mutex>

#include "main/dispatcher.hpp"
#include "main/guards.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "nup/unpacker.hpp"
#include "setup/setup_state.hpp"

namespace tavo::nup {

Result<Json> import_nup(App& app, const Site& site, std::string_view path) {
  auto state = app.state<setup::Shared>();
  if (!state) return fail("The setup state is not available.");
  {
    // The block ends the lock right after the check, so the status mutex is not held through the
    // long unpack.
    std::lock_guard lock(state->status_mutex);
    if (state->status.state == "running") return fail("Setup is running. Pause it first.");
  }
  if (Status clean = check_path_text(trim_white(path)); !clean) return std::move(clean).take_error();
  Config config = site.load_config();
  auto repo = require_repo(config.repo_dir, site.install);
  if (!repo) return std::move(repo).take_error();
  const fs::path unpack = unpack_folder(config, *repo, site.install);
  const fs::path package = path_from_utf8(trim_white(path));

  // Two imports into one folder would mix their files under one marker: one at a time, in this
  // process and across launcher processes.
  if (state->unpacking.exchange(true)) return fail(std::string(kAlreadyUnpacking));
  // Declared only once the exchange has won: an import that was turned away must not clear the
  // flag the running one still owns.
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done_unpacking{state->unpacking};
  auto lock = lock_play_job(play_folder(config.game_dir, *repo, site.install), PlayJob::unpack);
  if (!lock) return std::move(lock).take_error();

  UnpackHooks hooks;
  hooks.progress = [&app](const NupProgress& p) { app.emit("nup-progress", to_json(p)); };
  hooks.check_space = [](const fs::path& folder, uint64_t need, std::string_view job) {
    return ensure_disk_space(folder, need, job);
  };
  // Clearing the folder while the game runs would delete what the game reads.
  hooks.before_clear = [&app] { return ensure_not_busy(app); };
  auto done = app.on_blocking_pool([&] { return unpack_nup(package, unpack, hooks); });
  if (!done) return std::move(done).take_error();
  return Json(display_path(*done));
}

void register_nup_commands(CommandTable& table) {
  table.add({"import_nup", Runs::task, [](App& app, const Args& args) -> Result<Json> {
               auto path = args.text("path");
               if (!path) return std::move(path).take_error();
               return import_nup(app, Site::current(), *path);
             }});
}

}  // namespace tavo::nup
