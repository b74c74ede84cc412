#include "update/update_lock.hpp"

#include "main/guards.hpp"

namespace tavo::update {

std::filesystem::path update_lock_file(const std::filesystem::path& install) { return install / "update.lock"; }

Result<platform::FileLock> lock_update(const std::filesystem::path& install) {
  auto lock = platform::FileLock::try_take(update_lock_file(install));
  if (!lock) return platform::FileLock();
  if (!lock->held())
    return fail("Another launcher window is updating this launcher. Wait until it has finished.");
  return lock;
}

bool update_running_in(const std::filesystem::path& install) { return lock_held(update_lock_file(install)); }

}  // namespace tavo::update
