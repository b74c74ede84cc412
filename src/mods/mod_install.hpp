#pragma once
// install_mod_folder: copies a folder the user picked into the mods folder as a new mod.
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

// The copy's result, after removing the target tree when the copy failed (a link at the
// target is left alone).
Status remove_partial_install(Status copied, const fs::path& target);

// Whether `source` is the mods folder, lies inside it or contains it (links resolved).
bool overlaps_mods_folder(const fs::path& source, const fs::path& mods);

Result<ModsList> install_mod_folder(const PlaySite& site, PlayState& state, std::string_view source_path);

}  // namespace tavo::mods
