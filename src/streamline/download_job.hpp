#pragma once
// What the two upscaler download jobs share: the start command's checks, the status and cancel
// commands, the worker's frame (work folder cleared before and removed after, every failure and
// exception an error status with a sentence), and the question clean-up asks.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "main/app.hpp"
#include "main/layout.hpp"
#include "main/result.hpp"
#include "platform/platform.hpp"
#include "play/play_state.hpp"
#include "streamline/download_set.hpp"
#include "streamline/download_status.hpp"

namespace tavo {

namespace fs = std::filesystem;

// A copy of the status, "idle" before the first run.
DownloadStatus download_status(DownloadShared& shared);

// The status of a run in progress: state "running" with these fields.
void set_download_progress(DownloadShared& shared, std::string phase, uint64_t done, uint64_t total,
                           std::string message);

void cancel_download(DownloadShared& shared);

// One run's work in the install folder d (its d/.download exists and is empty); answers the
// final status of a successful run, or the failure text.
using DownloadJob = std::function<Result<DownloadStatus>(DownloadShared& shared, const fs::path& d)>;

// The checks of a start command in their order (confirmation, the game, the folder layout, the
// set's digests, a run already going, a run of another launcher into the same install folder:
// the folder's download lock, main/job_locks.hpp, is held); then the status becomes running and
// the job starts on a detached worker thread, which holds that lock until its final status.
Status start_download(const std::shared_ptr<DownloadShared>& shared, PlayState& play, bool confirmed,
                      const Site& site, const DownloadSet& set, DownloadJob job);

// The worker's body for install folder d: clears and creates d/.download, runs the job, removes
// d/.download, lets go of the folder's lock and stores the final status. Never throws.
void run_download_job(DownloadShared& shared, const fs::path& d, const DownloadJob& job, platform::FileLock lock);

// What a run that was killed left in install folder d: the work folder d/.download and the
// temporary copies ("<file>.tmp") of the files the set installs. Both are removed, unless this
// download is running in this process or the folder's lock is held by another launcher's run.
// With nothing left there, nothing is looked at or made. Never reports.
void clear_leftovers(DownloadShared& shared, const Site& site, const fs::path& d, const DownloadSet& set);

// Whether a running download writes into a folder that holds `path` or lies inside it: one of
// this process, or one of another launcher, seen by the lock of a folder that holds `path`.
bool download_writes_into(App& app, const Site& site, const fs::path& path);

}  // namespace tavo
