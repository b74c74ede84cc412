#pragma once
// The lock that one self-update holds across every launcher process of its folder, from the
// start of the download to the end of the install; start-up takes it too before it rolls back
// or sweeps the update folder, so it never undoes or removes what a running update uses.
#include <filesystem>

#include "main/result.hpp"
#include "platform/platform.hpp"

namespace tavo::update {

// <launcher folder>/update.lock: beside the update folder, which start-up removes when empty.
std::filesystem::path update_lock_file(const std::filesystem::path& install);

// Takes the lock for a self-update of `install`. Refused with a sentence while another launcher
// holds it. A lock file that cannot be made (a folder that cannot be written) is one that no
// update holds either: the answer is then an unheld lock, and the run fails with its own reason
// when it writes there.
Result<platform::FileLock> lock_update(const std::filesystem::path& install);

// Whether a self-update of `install`, of this launcher or another, holds the lock now. The lock
// file is never made here.
bool update_running_in(const std::filesystem::path& install);

}  // namespace tavo::update
