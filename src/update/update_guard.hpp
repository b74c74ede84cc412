#pragma once
// The build and the game use the launcher's files, which a running update replaces.
#include "main/app.hpp"
#include "main/job_locks.hpp"
#include "main/layout.hpp"
#include "main/result.hpp"

namespace tavo::update {

inline constexpr const char* kBeingUpdated = "The launcher is being updated. Wait until the update has finished.";

// Refuses while an update of the launcher runs in this process (it goes on to install without
// asking again).
Status refuse_while_updating(App& app);

// What a build (JobKind::setup) or a game (JobKind::game) of a release package holds from its
// start to its end: the launcher folder's lock of its kind, shared, which an update of any
// launcher takes alone. Refused with kBeingUpdated while an update holds it. In a checkout,
// which is never updated, an unheld lock.
Result<platform::FileLock> hold_against_update(const Site& site, JobKind kind);

}  // namespace tavo::update
