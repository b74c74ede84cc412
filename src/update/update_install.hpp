#pragma once
// The install of an unpacked release package over the launcher's own folder: every file of the
// package goes in place, or nothing changes. What the install replaces or removes is moved
// aside into update/old, the undo store and the earlier side of the rebuild check.
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "main/result.hpp"

namespace tavo::update {

namespace fs = std::filesystem;

// The sorted relative paths of everything below `root` that is not a real folder (files, and
// links of any kind). Folders and entries that cannot be read are skipped.
std::vector<fs::path> list_files_recursive(const fs::path& root);

// Moves install/relative to old/relative.
Status move_aside(const fs::path& install, const fs::path& old, const fs::path& relative);

// What the build engine, the game and the update itself keep beside the launcher, which a
// package folder of the same name never sweeps away as stale: the play folder's own data,
// tools/build, update/ and Python's __pycache__ folders.
bool kept_from_sweep(const fs::path& relative);

// Called after the journal is written and after every rename of the install; tests stop the
// process there to see that the next start undoes a half-done install.
using InstallProbe = std::function<void()>;

// Installs the package at `root` into `install`, moving replaced and stale files into `old`.
// The journal (install-journal.json beside `old`) is written before the first move and removed
// once every file is in place or everything is back. Failures after the first move end in
// " Nothing was changed." when the undo put everything back, and say what is where when not.
Status apply_update(const fs::path& install, const fs::path& root, const fs::path& old,
                    const InstallProbe& probe = {});

// install-journal.json beside the old folder.
fs::path journal_path_for(const fs::path& old);

}  // namespace tavo::update
