/*
 * Decides whether a job may start now: nothing else running in this launcher, enough room on the
 * target volume, and no other launcher process at work on the same play folder. The busy check
 * reads in-memory states and so sees this process alone; the lock files cover the others. A disk
 * check first measures, then judges the figures in a separate function that touches no disk.
 */
#include "main/guards.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "platform/platform.hpp"
#include "play/play_state.hpp"
#include "setup/setup_state.hpp"

namespace tavo {
namespace {

// The states are registered at start-up; a missing one is a fault of the program itself.
template <class T>
std::shared_ptr<T> registered(App& app, const char* name) {
  auto state = app.state<T>();
  if (!state) {
    std::fprintf(stderr, "managed state %s is not registered\n", name);
    std::abort();
  }
  return state;
}

struct JobLockFile {
  const char* file;
  const char* held_elsewhere;  // "{}" is the play folder
};

// The switch has no default, so compilers that warn about unhandled enumerators can point at a job
// added without a case; the last return answers a value outside the enumeration.
JobLockFile lock_file_of(PlayJob job) {
  switch (job) {
    case PlayJob::build:
      return {"build.lock", "Another launcher window is building the game in {}. Wait until the build has finished."};
    case PlayJob::unpack:
      return {"unpack.lock", "Another launcher window is unpacking a .nup for the game in {}. Wait until it has finished."};
    case PlayJob::saves:
      return {"saves.lock", "Another launcher window is working on the saves of the game in {}. Wait until it has finished."};
  }
  return {"job.lock", "Another launcher window is busy with the game in {}. Wait until it has finished."};
}

}  // namespace

Status ensure_not_busy(App& app) {
  auto play = registered<PlayState>(app, "PlayState");
  bool game_running = false;
  {
    // The scope ends the lock before the setup status is locked further down, so no lock order
    // between the two can arise.
    std::lock_guard lock(play->mutex);
    game_running = play->status.state == "running";
  }
  if (game_running) return fail("Close the game first.");
  auto setup = registered<setup::Shared>(app, "setup::Shared");
  bool setup_running = false;
  {
    std::lock_guard lock(setup->status_mutex);
    setup_running = setup->status.state == "running";
  }
  if (setup_running) return fail("Wait until the build has finished.");
  return {};
}

// For D:/Games/TAVO/play with only D:/Games present, the loop climbs two levels and measures
// D:/Games. A path whose status cannot be read is climbed past as well.
FreeSpace free_disk_space(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  for (;;) {
    std::error_code ec;
    auto status = std::filesystem::status(at, ec);
    if (!ec && std::filesystem::exists(status)) break;
    // A root is its own parent, so this test is what ends the loop when nothing on the way up
    // exists; the answer is then unmeasured.
    if (!at.has_parent_path() || at.parent_path() == at) return {};
    at = at.parent_path();
  }
  auto bytes = platform::free_bytes(at);
  if (!bytes) return {};
  return {true, *bytes};
}

// Figures are rounded, not cut: 3221225472 bytes give "3 GB", and 1.6 units give "2 GB".
std::string gb_text(uint64_t bytes) {
  char number[64];
  std::snprintf(number, sizeof number, "%.0f", static_cast<double>(bytes) / 1073741824.0);
  return std::string(number) + " GB";
}

Status disk_space_verdict(const std::filesystem::path& path, uint64_t needed, std::string_view job,
                          FreeSpace free) {
  // Exactly the needed amount is enough.
  if (!free.measured || free.bytes >= needed) return {};
  return fail(fill("Not enough disk space: {} needs about {}, and only {} is free where it goes ({}). "
                   "Free some space or choose another folder on the Game files step.",
                   {job, gb_text(needed), gb_text(free.bytes), display_path(path)}));
}

Status ensure_disk_space(const std::filesystem::path& path, uint64_t needed, std::string_view job) {
  return disk_space_verdict(path, needed, job, free_disk_space(path));
}

// The caller must keep the returned lock for the whole job, since dropping it lets another
// launcher in. The work folder is created first because a lock file cannot be made in a missing
// folder.
Result<platform::FileLock> lock_play_job(const std::filesystem::path& play, PlayJob job) {
  const JobLockFile kind = lock_file_of(job);
  const std::filesystem::path work = play / "work";
  std::error_code ec;
  std::filesystem::create_directories(work, ec);
  if (ec) return fail(fill("cannot create {}: {}", {platform::path_text(work), platform::error_text(ec)}));
  const std::filesystem::path file = work / kind.file;
  auto lock = platform::FileLock::try_take(file);
  if (!lock) return fail(fill("cannot create {}: {}", {platform::path_text(file), lock.error()}));
  // try_take succeeds even when another holder has the lock, so held() must be asked before the
  // job goes on.
  if (!lock->held()) return fail(fill(kind.held_elsewhere, {platform::path_text(play)}));
  return lock;
}

}  // namespace tavo
