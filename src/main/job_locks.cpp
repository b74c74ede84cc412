/*
 * Keeps jobs of separate launcher processes apart with pairs of lock files. job_lock turns a
 * guarded folder into the two file names, and the other functions act on that pair. A start tries
 * the job lock first and looks at the gate only when that is taken, while a sweep or check goes
 * through the gate first. Throughout, a failed result means the lock file could not be made, and
 * an unheld lock means that it is taken or cannot be opened.
 */
#include "main/job_locks.hpp"

#include "main/layout.hpp"
#include "main/sha256.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using platform::FileLock;
using platform::LockMode;

// These words become part of the lock file names, so changing one would stop two differing
// launchers from seeing each other's locks.
const char* kind_name(JobKind kind) {
  switch (kind) {
    case JobKind::update:
      return "update";
    case JobKind::download:
      return "download";
    case JobKind::setup:
      return "setup";
    case JobKind::game:
      return "game";
  }
  return "job";
}

void make_folder_of(const JobLock& lock) {
  std::error_code ec;
  fs::create_directories(lock.job.parent_path(), ec);  // a failure shows when the file is made
}

}  // namespace

JobLock job_lock(const fs::path& locks_folder, JobKind kind, const fs::path& guarded) {
  std::error_code ec;
  // Resolves links and dots as far as the path exists, so the folder itself may still be missing.
  // If that fails, the path is hashed as given.
  fs::path resolved = fs::weakly_canonical(guarded, ec);
  if (ec) resolved = guarded;
  const std::string stem = std::string(kind_name(kind)) + "-" + sha256_hex(platform::path_text(resolved)).substr(0, 16);
  return JobLock{locks_folder / (stem + ".lock"), locks_folder / (stem + ".gate")};
}

std::optional<fs::path> locks_folder(const Site& site) {
  // Calling an empty std::function throws, so a Site without one is treated as having no locks
  // folder.
  if (!site.settings_file) return std::nullopt;
  auto settings = site.settings_file();
  if (!settings || !settings->has_parent_path()) return std::nullopt;
  return settings->parent_path() / "locks";
}

JobLock job_lock(const Site& site, JobKind kind, const fs::path& guarded) {
  auto folder = locks_folder(site);
  if (!folder) return {};
  return job_lock(*folder, kind, guarded);
}

std::optional<FileLock> start_job(const JobLock& lock, LockMode mode, const std::function<void()>& on_wait) {
  // An unheld lock tells the caller to go ahead; only nullopt means refused.
  if (lock.job.empty()) return FileLock();
  make_folder_of(lock);
  for (;;) {
    auto job = FileLock::try_take(lock.job, mode);
    if (!job) return FileLock();
    if (job->held()) return std::move(*job);
    // Shared, so several starts can look at the gate at once without taking each other for a
    // sweep.
    auto gate = FileLock::try_take(lock.gate, LockMode::shared);
    if (!gate) return std::nullopt;
    if (gate->held()) {
      // No sweep holds the job lock while this start holds the gate: a job has it.
      auto again = FileLock::try_take(lock.job, mode);
      if (!again) return FileLock();
      if (again->held()) return std::move(*again);
      return std::nullopt;
    }
    if (on_wait) on_wait();
    // Blocks until the sweep lets go. The gate is dropped at the end of this round and the job
    // lock is tried afresh, as another job may have taken it meanwhile.
    auto waited = FileLock::take(lock.gate, LockMode::shared);
    if (!waited || !waited->held()) return std::nullopt;  // a gate that cannot be opened
  }
}

std::optional<HeldLocks> hold_for_sweep(const JobLock& lock) {
  HeldLocks held;
  if (lock.job.empty()) return held;
  make_folder_of(lock);
  auto gate = FileLock::take(lock.gate, LockMode::exclusive);
  if (!gate) return held;
  if (!gate->held()) return std::nullopt;
  // The gate goes in first so that release() drops it last. Otherwise a start could find the job
  // lock taken and the gate free, and take the sweep for a running job.
  held.add(std::move(*gate));
  auto job = FileLock::try_take(lock.job, LockMode::exclusive);
  if (!job) return held;
  if (!job->held()) return std::nullopt;
  held.add(std::move(*job));
  return held;
}

bool sole_job_runs(const JobLock& lock) {
  if (lock.job.empty()) return false;
  std::error_code ec;
  // Looks at the name itself without following a link, so a dangling link still counts as
  // something there.
  if (!fs::exists(fs::symlink_status(lock.job, ec))) return false;
  auto gate = FileLock::take(lock.gate, LockMode::exclusive);
  if (gate && !gate->held()) return true;
  // Shared: only a holder that has the lock alone keeps this out.
  auto job = FileLock::try_take(lock.job, LockMode::shared);
  return job && !job->held();
}

}  // namespace tavo
