#pragma once
// What one self-update holds across every launcher process of its folder, from the start of the
// download to the end of the install: the update lock, so a second update is refused and the
// start-up sweep and clean-up leave the update folder alone, and the folder's setup and game
// locks alone, so no build or game of any launcher runs while the launcher's files are replaced.
#include <filesystem>

#include "main/job_locks.hpp"
#include "main/layout.hpp"
#include "main/result.hpp"

namespace tavo::update {

// The update lock of the launcher's folder `install`.
JobLock update_lock(const Site& site, const std::filesystem::path& install);

// Takes the update lock, then the setup and game locks of the site's launcher folder, each alone.
// Refused with the sentence of whatever holds one: another launcher's update, a build, a game.
// A lock file that cannot be made is one no launcher holds either: the update goes ahead.
Result<HeldLocks> lock_update(const Site& site);

// Whether a self-update of `install`, of this launcher or another, runs now. No lock file is
// made for the answer.
bool update_running_in(const Site& site, const std::filesystem::path& install);

}  // namespace tavo::update
