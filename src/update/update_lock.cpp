#include "update/update_lock.hpp"

#include "main/format.hpp"

namespace tavo::update {

std::filesystem::path update_lock_file(const std::filesystem::path& install) { return install / "update.lock"; }

Result<platform::FileLock> lock_update(const std::filesystem::path& install) {
  const std::filesystem::path file = update_lock_file(install);
  auto lock = platform::FileLock::try_take(file);
  if (!lock) return fail(fill("cannot create {}: {}", {platform::path_text(file), lock.error()}));
  if (!lock->held())
    return fail("Another launcher window is updating this launcher. Wait until it has finished.");
  return lock;
}

}  // namespace tavo::update
