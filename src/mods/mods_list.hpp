#pragma once
// The one picture of the user's mods that the mods page shows, built afresh from what is on
// disk: every mod folder in load order with its description, options, what it provides, its
// conflicts and whether the last build holds its code patches. Never writes, never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main/json.hpp"
#include "mods/cheats.hpp"
#include "mods/conflicts.hpp"
#include "mods/mod_json.hpp"
#include "mods/mod_state_files.hpp"
#include "mods/mods_context.hpp"
#include "mods/patch_cache.hpp"

namespace tavo::mods {

// The most conflict lines one mod's entry carries.
inline constexpr size_t kConflictLinesPerMod = 64;

struct ModCaps {
  bool romfs = false;
  bool archive = false;
  uint64_t code_patches = 0;
  uint64_t unmatched_patches = 0;
  uint64_t cheats_mem = 0;
  uint64_t cheats_code = 0;
};

struct ModEntry {
  std::string folder;
  bool enabled = true;
  uint64_t rank = 0;
  std::optional<ModMeta> meta;
  std::optional<std::string> meta_error;
  bool version_mismatch = false;
  ModCaps caps;
  bool pending_rebuild = false;
  std::vector<ModOption> options;
  std::vector<ModCheat> cheats;
  std::vector<ModConflict> conflicts;  // at most kConflictLinesPerMod; its size is conflict_count
  // Sentences about what the list had to leave out of this mod: files over their size limit,
  // folders too deep for the conflict check, a name the state files cannot store.
  std::vector<std::string> warnings;
};

struct ModsList {
  std::string mods_dir;
  bool game_running = false;
  std::vector<std::string> rebuild_modules;
  std::vector<ModEntry> mods;
  std::vector<FileConflict> conflicts;
  // Every key two or more mods provide, enabled or not, with all their providers in load
  // order: what the page needs to draw the conflicts of an order it is editing.
  std::vector<SharedPath> providers;

  bool needs_rebuild() const { return !rebuild_modules.empty(); }
};

// Every file is read afresh; with a cache, code patch files that are as they were when they
// were checked are not read again.
ModsList build_mods_list(const ModsContext& context, PatchCache* cache = nullptr);
// The same with the state files' content given, as save_mods_state has it before writing.
ModsList build_mods_list(const ModsContext& context, const SavedModState& saved, PatchCache* cache = nullptr);

// The command's answer, keys in their fixed order.
Json to_json(const ModsList& list);
std::string serialize_mods_list(const ModsList& list);

// The folders of the mods whose pending_rebuild is set, in list order.
std::vector<std::string> pending_rebuild_folders(const std::vector<ModEntry>& mods);

}  // namespace tavo::mods
