#pragma once
// install_mod_folder: copies a folder the user picked into the mods folder as a new mod. The copy
// is made in a temporary folder inside the mods folder whose name begins with '.', so no listing
// takes it for a mod, and renamed into place when whole: a killed install leaves no half mod.
#include <filesystem>
#include <string_view>

#include "main/result.hpp"
#include "mods/mods_list.hpp"
#include "play/play_site.hpp"
#include "play/play_state.hpp"

namespace tavo::mods {

namespace fs = std::filesystem;

// Copies the regular files and real folders of `source` into `target`, at any depth. Links
// inside the source are left out, never followed, and so is anything that is neither a file
// nor a folder. The first failure ends the copy.
Status copy_dir_recursive(const fs::path& source, const fs::path& target);

// The copy's result, after removing the copy's tree when the copy failed (a link there is left
// alone).
Status remove_partial_install(Status copied, const fs::path& copy);

// Whether `source` is the mods folder or contains it (links resolved): copying it would copy
// the copy.
bool holds_mods_folder(const fs::path& source, const fs::path& mods);

// Whether a mods folder entry is an install's temporary folder or its lock file.
bool is_install_temporary(std::string_view name);

// Removes the temporary folders (and lock files) of installs that ended without their rename: a
// kill, a power cut. Only a copy whose lock file lies beside it is an install's; one whose
// install still runs, in this launcher or another, holds its lock and is left alone.
void sweep_stale_installs(const fs::path& mods);

Result<ModsList> install_mod_folder(const PlaySite& site, PlayState& state, std::string_view source_path,
                                    PatchCache* cache = nullptr);

}  // namespace tavo::mods
