#pragma once
// Guards that commands call before they change files the game or the build may be using, or
// before a job that needs much disk space.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "main/app.hpp"
#include "main/result.hpp"
#include "platform/platform.hpp"

namespace tavo {

// What the next job needs in its folder: a first build of the game, and unpacking a .nup.
inline constexpr uint64_t kBuildSpace = 3221225472ull;    // 3 GiB
inline constexpr uint64_t kUnpackSpace = 42949672960ull;  // 40 GiB

// Refuses while the game runs, then while a build runs. Each status is locked alone, only to
// read its state: neither lock is held while the other is taken.
Status ensure_not_busy(App& app);

struct FreeSpace {
  bool measured = false;
  uint64_t bytes = 0;  // meaningful only when measured
};

// Free bytes for the user on the volume that `path` will land on: the nearest existing
// ancestor is measured when the path does not exist yet.
FreeSpace free_disk_space(const std::filesystem::path& path);

// Refuses a job when the target's volume clearly has too little room. Space that cannot be
// measured never refuses.
Status ensure_disk_space(const std::filesystem::path& path, uint64_t needed, std::string_view job);
Status disk_space_verdict(const std::filesystem::path& path, uint64_t needed, std::string_view job,
                          FreeSpace free);

// The jobs of which one at a time may run for a play folder, across every launcher process of
// the machine: the build, the .nup unpack, and the save backups with their restore.
enum class PlayJob { build, unpack, saves };

// Takes the job's lock file in the play folder's work folder (<play>/work/<job>.lock) and holds
// it until the answer is dropped; the system drops it when the process ends, however it ends.
// Refused with a sentence naming the folder while another holder has it, or with "cannot
// create {}: {}" when the lock file cannot be made.
Result<platform::FileLock> lock_play_job(const std::filesystem::path& play, PlayJob job);

// A byte count in whole units of 2^30 bytes, nearest first: "3 GB".
std::string gb_text(uint64_t bytes);

}  // namespace tavo
