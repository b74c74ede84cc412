#pragma once
// The locks through which jobs of different launcher processes keep out of each other's way:
// the self-update, the upscaler downloads, and the builds and games that an update must wait
// for. They lie in the launcher's own folder beside its settings file, so none lands in a
// checkout, an install folder or what a launch copies into the game's folders.
//
// Each guarded job lock has a gate beside it. Jobs hold the job lock; a sweep or a check that
// needs the job lock for a moment takes the gate first and keeps it for as long as it holds the
// job lock. A start that finds the job lock taken looks at the gate: held by a sweep, it waits
// for the sweep and tries again; free, it knows that a job holds the lock, and is refused.
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/platform.hpp"

namespace tavo {

struct Site;

enum class JobKind {
  update,    // a self-update of the launcher's folder
  download,  // an upscaler download into its install folder
  setup,     // builds that use the launcher's folder (shared), which an update replaces
  game,      // games that run from the launcher's folder (shared), which an update replaces
};

// The two files of one guarded job; empty paths when the launcher has no settings folder, and
// then no launcher can hold the lock.
struct JobLock {
  std::filesystem::path job;
  std::filesystem::path gate;
};

// <folder of the settings file>/locks; none when the settings file cannot be found.
std::optional<std::filesystem::path> locks_folder(const Site& site);

// <locks folder>/<kind>-<16 hex digits>.lock and .gate: the digits begin the SHA-256 of the
// guarded folder's resolved path, so two paths to one folder share the lock.
JobLock job_lock(const std::filesystem::path& locks_folder, JobKind kind, const std::filesystem::path& guarded);
JobLock job_lock(const Site& site, JobKind kind, const std::filesystem::path& guarded);

// Locks one job holds together; all of them are let go at once, the last taken first.
class HeldLocks {
 public:
  void add(platform::FileLock lock) { locks_.push_back(std::move(lock)); }
  void release() {
    while (!locks_.empty()) locks_.pop_back();
  }

 private:
  std::vector<platform::FileLock> locks_;
};

// A job's start: the job lock in `mode`, waiting while a sweep or a check holds it for a moment.
// None while another job holds it in a mode that conflicts, or when something stands at its name
// or the gate's that cannot be opened: the start is refused. A lock file that cannot be made is
// one that no launcher holds either: the answer is then an unheld lock and the job goes ahead.
// `on_wait` is called each time the start begins to wait for a sweep.
std::optional<platform::FileLock> start_job(const JobLock& lock, platform::LockMode mode,
                                            const std::function<void()>& on_wait = {});

// A sweep of what a killed job left: the gate, then the job lock alone, held until the answer is
// dropped, so no job starts meanwhile and none runs. None while a job holds the lock, or when a
// file at either name cannot be opened: the sweep touches nothing. Makes the files when missing,
// so it is for a sweep that has found something to do.
std::optional<HeldLocks> hold_for_sweep(const JobLock& lock);

// A check: whether a job that holds the lock alone (an update, a download) runs now. A missing
// lock file is one nobody holds: nothing is made for the answer. A file at either name that
// cannot be opened counts as held.
bool sole_job_runs(const JobLock& lock);

}  // namespace tavo
