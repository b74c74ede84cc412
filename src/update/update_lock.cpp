#include "update/update_lock.hpp"

namespace tavo::update {

JobLock update_lock(const Site& site, const std::filesystem::path& install) {
  return job_lock(site, JobKind::update, install);
}

Result<HeldLocks> lock_update(const Site& site) {
  const std::filesystem::path install = site.install.exe_dir();
  struct Needed {
    JobKind kind;
    const char* held_elsewhere;
  };
  const Needed needed[] = {
      {JobKind::update, "Another launcher window is updating this launcher. Wait until it has finished."},
      {JobKind::setup, "Setup is running. Wait for it or pause it first."},
      {JobKind::game, "The game is running. Close it first."},
  };
  HeldLocks held;
  for (const Needed& lock : needed) {
    auto taken = start_job(job_lock(site, lock.kind, install), platform::LockMode::exclusive);
    if (!taken) return fail(lock.held_elsewhere);
    held.add(std::move(*taken));
  }
  return held;
}

bool update_running_in(const Site& site, const std::filesystem::path& install) {
  return sole_job_runs(update_lock(site, install));
}

}  // namespace tavo::update
