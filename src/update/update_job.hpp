#pragma once
// The self-update job of a release package: start_update checks that an update may run and
// starts the worker, which downloads, verifies, unpacks and installs the release's package and
// then judges whether the game must be built again. update_status and the update-status event
// tell the front end; cancel_update stops a download; restart_launcher starts the new version.
#include <filesystem>
#include <memory>

#include "main/app.hpp"
#include "main/job_locks.hpp"
#include "main/layout.hpp"
#include "main/result.hpp"
#include "platform/platform.hpp"
#include "play/play_state.hpp"
#include "setup/setup_state.hpp"
#include "update/release.hpp"
#include "update/update_state.hpp"

namespace tavo {
class CommandTable;
}

namespace tavo::update {

struct UpdateFolders {
  std::filesystem::path install;  // the launcher's own folder
  std::filesystem::path play;     // where the built game lies
};

// A copy of the status; an empty state reads "idle".
UpdateStatus update_status(Shared& shared);

// The refusals, then the worker thread. Null once the thread runs. The last refusals are the
// locks of the launcher's folder (update_lock.hpp): another launcher's update, build or game is
// refused with a sentence.
Status start_update(App& app, const std::shared_ptr<Shared>& shared, setup::Shared& setup, PlayState& play,
                    const Release& release, const Site& site);
// The worker's body, holding the update's locks until its final status. Never throws: every
// failure ends in the error status.
void run_update(App& app, Release release, UpdateFolders folders, std::shared_ptr<Shared> shared,
                HeldLocks lock);
void cancel_update(Shared& shared);
// Starts the launcher's executable in its folder, then asks the application to exit with 0.
Status restart_launcher(App& app, const Install& install);

// update_status, start_update, cancel_update and restart_launcher.
void register_update_commands(CommandTable& table);

}  // namespace tavo::update
