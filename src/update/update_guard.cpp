/*
 * Keeps builds and games apart from a self-update: one check reads this process's update status
 * under its mutex, the other takes a shared file lock that an update elsewhere also has to
 * respect.
 */
#include "update/update_guard.hpp"

#include "update/update_state.hpp"

namespace tavo::update {

Status refuse_while_updating(App& app) {
  auto shared = app.state<Shared>();
  if (!shared) return {};
  std::lock_guard lock(shared->mutex);
  if (shared->status.state == "running") return fail(kBeingUpdated);
  return {};
}

Result<platform::FileLock> hold_against_update(const Site& site, JobKind kind) {
  if (!site.install.release()) return platform::FileLock();
  auto held = start_job(job_lock(site, kind, site.install.exe_dir()), platform::LockMode::shared);
  if (!held) return fail(kBeingUpdated);
  return std::move(*held);
}

}  // namespace tavo::update
