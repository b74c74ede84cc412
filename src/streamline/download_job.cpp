#include "streamline/download_job.hpp"

#include <thread>

#include "fsr/fsr_state.hpp"
#include "main/format.hpp"
#include "main/job_locks.hpp"
#include "main/system_helpers.hpp"
#include "platform/platform.hpp"
#include "streamline/download_step.hpp"

namespace tavo {
namespace {

DownloadStatus failed_status(std::string message) { return DownloadStatus{"error", "", 0, 0, std::move(message)}; }

Status prepare_work_folder(const fs::path& work) {
  // A run after a crash must not find files of an earlier archive.
  if (Status cleared = clear_folder(work); !cleared) return cleared;
  std::error_code ec;
  fs::create_directories(work, ec);
  if (ec) return fail(fill("cannot create {}: {}", {platform::path_text(work), platform::error_text(ec)}));
  return {};
}

// The install folder's lock, which a run of any launcher process holds while it works there.
JobLock install_folder_lock(const Site& site, const fs::path& d) { return job_lock(site, JobKind::download, d); }

// Whether one path lies inside the other, or they are the same, part by part.
bool nested(const fs::path& a, const fs::path& b) { return lies_within(a, b) || lies_within(b, a); }

// weakly_canonical resolves links and dots in the part that exists, so the path itself need not
// exist. On an error the path is used as given.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  return ec ? path : out;
}

bool writes_into(DownloadShared* shared, const fs::path& path) {
  if (!shared) return false;
  fs::path folder;
  {
    std::lock_guard lock(shared->mutex);
    if (shared->status.state != "running") return false;
    folder = shared->folder;
  }
  if (folder.empty()) return false;
  return nested(path, folder) || nested(resolved(path), resolved(folder));
}

// A run of another launcher in a folder that holds `path`: that folder's lock is held.
bool other_launcher_writes_into(const Site& site, const fs::path& path) {
  const auto locks = locks_folder(site);
  if (!locks) return false;
  for (const fs::path& form : {path, resolved(path)}) {
    for (fs::path folder = form; !folder.empty(); folder = folder.parent_path()) {
      if (sole_job_runs(job_lock(*locks, JobKind::download, folder))) return true;
      if (folder == folder.parent_path()) break;
    }
  }
  return false;
}

}  // namespace

DownloadStatus download_status(DownloadShared& shared) {
  std::lock_guard lock(shared.mutex);
  DownloadStatus copy = shared.status;
  // The state is empty until a first download starts. Only the copy says "idle"; the shared status
  // stays as it is.
  if (copy.state.empty()) copy.state = "idle";
  return copy;
}

void set_download_progress(DownloadShared& shared, std::string phase, uint64_t done, uint64_t total,
                           std::string message) {
  std::lock_guard lock(shared.mutex);
  // Writes "running" unconditionally, so it must not be called after the final status: the
  // download would look active again and block the next start.
  shared.status = DownloadStatus{"running", std::move(phase), done, total, std::move(message)};
}

// Raises the flag and returns at once; the job stops when it next looks at it.
void cancel_download(DownloadShared& shared) { shared.cancel.exchange(true); }

Status start_download(const std::shared_ptr<DownloadShared>& shared, PlayState& play, bool confirmed,
                      const Site& site, const DownloadSet& set, DownloadJob job) {
  if (!confirmed) return fail("Download requires explicit user confirmation.");
  {
    std::lock_guard lock(play.mutex);
    if (play.status.state == "running")
      return fail(fill("The game is running. Close it first: it keeps the {} files open.", {set.label}));
  }
  auto exe_folder = game_exe_folder(site);
  if (!exe_folder) return std::move(exe_folder).take_error();
  if (const DownloadAsset* missing = set.unverifiable()) return fail(unverifiable_text(*missing));
  const fs::path d = install_folder(*exe_folder, set);
  platform::FileLock held;
  {
    std::lock_guard lock(shared->mutex);
    if (shared->status.state == "running") return fail(fill("The {} download is already running.", {set.label}));
    // This process's run has let go of the lock before its end was told: what holds it now is
    // another launcher.
    auto taken = start_job(install_folder_lock(site, d), platform::LockMode::exclusive);
    if (!taken)
      return fail(fill("Another launcher window is downloading the {} files into {}. Wait until it has finished.",
                       {set.label, platform::path_text(d)}));
    held = std::move(*taken);
    shared->status = DownloadStatus{"running", "download", 0, 0, "Starting"};
    shared->folder = d;
  }
  shared->cancel.exchange(false);
  try {
    std::thread([shared, d, job = std::move(job), held = std::move(held)]() mutable {
      run_download_job(*shared, d, job, std::move(held));
    }).detach();
  } catch (const std::exception& e) {
    DownloadStatus failed = failed_status(fill("could not start the download thread: {}", {e.what()}));
    std::lock_guard lock(shared->mutex);
    shared->status = failed;
    shared->folder.clear();
    return fail(failed.message);
  }
  return {};
}

void run_download_job(DownloadShared& shared, const fs::path& d, const DownloadJob& job, platform::FileLock lock) {
  const fs::path work = d / ".download";
  DownloadStatus final;
  try {
    Status ready = prepare_work_folder(work);
    Result<DownloadStatus> outcome = ready ? job(shared, d) : Result<DownloadStatus>(std::move(ready).take_error());
    final = outcome ? std::move(*outcome) : failed_status(outcome.error());
  } catch (const std::exception& e) {
    final = failed_status(fill("The download stopped: {}", {e.what()}));
  } catch (...) {
    final = failed_status("The download stopped for an unknown reason.");
  }
  try {
    (void)clear_folder(work);
    // Let go before the end is told, so a start that follows it finds the lock free.
    lock.release();
    std::lock_guard hold(shared.mutex);
    shared.status = std::move(final);
    shared.folder.clear();
  } catch (...) {
    // Nothing is left to report with.
  }
}

void clear_leftovers(DownloadShared& shared, const Site& site, const fs::path& d, const DownloadSet& set) {
  const fs::path work = d / ".download";
  std::vector<fs::path> copies;
  for (const std::string& name : set.installs) {
    // The temporary name of an install's copy (copy_file_over).
    const fs::path tmp = d / (name + ".tmp");
    std::error_code ec;
    if (exists_no_follow(tmp) && !fs::is_directory(fs::symlink_status(tmp, ec))) copies.push_back(tmp);
  }
  if (!exists_no_follow(work) && copies.empty()) return;  // nothing left: no lock is taken or made
  {
    std::lock_guard lock(shared.mutex);
    if (shared.status.state == "running") return;
  }
  // Held for the sweep, so no other launcher starts a run here meanwhile.
  auto held = hold_for_sweep(install_folder_lock(site, d));
  if (!held) return;  // another launcher's run
  (void)clear_folder(work);
  for (const fs::path& tmp : copies) {
    std::error_code ec;
    fs::remove(tmp, ec);
  }
}

bool download_writes_into(App& app, const Site& site, const fs::path& path) {
  return writes_into(app.state<streamline::Shared>().get(), path) || writes_into(app.state<fsr::Shared>().get(), path) ||
         other_launcher_writes_into(site, path);
}

}  // namespace tavo
