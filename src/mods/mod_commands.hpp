#pragma once
// The five commands of the mods page: open the mods folder or one mod's folder, list the mods,
// store the user's mod setup, and install a mod from a folder.
#include <functional>
#include <string_view>

#include "main/folder_commands.hpp"
#include "main/result.hpp"
#include "mods/mods_list.hpp"
#include "play/play_site.hpp"
#include "play/play_state.hpp"

namespace tavo {
class CommandTable;
}

namespace tavo::mods {

Status open_mods_dir(const Site& site, const Opener& open);
Status open_mod_folder(const Site& site, std::string_view name, const Opener& open);
// With a cache, code patch files that are as they were when they were checked are not read
// again (see build_mods_list).
Result<ModsList> list_mods(const PlaySite& site, PlayState& state, PatchCache* cache = nullptr);

// The commands of one table share one cache of code patch answers, which lives as long as the
// table.
void register_mods_commands(CommandTable& table);
// The same commands on a given launcher and file manager.
void register_mods_commands(CommandTable& table, PlaySiteSource site, Opener open);

}  // namespace tavo::mods
