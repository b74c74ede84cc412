#pragma once
// save_mods_state: stores the mod setup the page sends (load order, disabled mods, option
// values, enabled cheats) in the state files and answers with the list read back from disk.
#include <map>
#include <string>
#include <vector>

#include "main/file_set.hpp"
#include "main/json.hpp"
#include "main/result.hpp"
#include "mods/mod_json.hpp"
#include "mods/mods_list.hpp"
#include "play/play_site.hpp"
#include "play/play_state.hpp"

namespace tavo::mods {

struct SaveModsStateInput {
  std::vector<std::string> order;
  std::vector<std::string> disabled;
  SortedJson choices = SortedJson::object();  // folder -> option key -> value
  std::map<std::string, std::vector<std::string>> cheats_enabled;
};

// An object of the record's shape, or an array of up to four values in field order; missing
// fields are empty.
Result<SaveModsStateInput> read_save_mods_input(const Json& value);

// The first failure ends it with its text. The four files are made in full first, drav.ini read
// and changed included, and written together: a failure before the writes changes no file.
Result<ModsList> save_mods_state(const PlaySite& site, PlayState& state, const SaveModsStateInput& input,
                                 PatchCache* cache = nullptr);
// The same with the renames of its write made by `rename` (a test's, which can stop between two).
Result<ModsList> save_mods_state(const PlaySite& site, PlayState& state, const SaveModsStateInput& input,
                                 PatchCache* cache, const RenameFn& rename);

}  // namespace tavo::mods
