/*
 * Gathers one entry per mod folder and turns the finished list into JSON. build_mods_list goes
 * over the load order twice: the first loop reads each mod's folder and collects its layers, patch
 * records and conflict keys; rebuild_check and resolve_conflicts then look at the mods together;
 * the second loop hands their results back to the entries. The position in the load order ties
 * this together: order, enabled, records, list.mods, the provider keys and resolved.per_mod share
 * one index, so neither loop may skip a mod.
 */
#include "mods/mods_list.hpp"

#include <unordered_set>

#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "mods/mod_files.hpp"
#include "mods/mod_folders.hpp"
#include "mods/mod_state_files.hpp"
#include "mods/rebuild_check.hpp"

namespace tavo::mods {
namespace {

// Gives one root at most: the first existing folder among title_places, else the first romfs
// folder found under a title in atmosphere/contents. With several titles there, directory order
// decides, which the standard leaves unspecified.
std::optional<fs::path> romfs_root(const fs::path& mod) {
  for (const fs::path& dir : title_places(mod, "romfs"))
    if (is_folder(dir)) return dir;
  std::error_code ec;
  fs::directory_iterator it(mod / "atmosphere" / "contents", ec);
  if (ec) return std::nullopt;
  // A failed increment turns the iterator into the end one, so a listing that breaks off ends the
  // search like a finished one.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    fs::path dir = it->path() / "romfs";
    if (is_folder(dir)) return dir;
  }
  return std::nullopt;
}

// Goes by extension, in any ASCII case, and by type: a folder "chr.ARD" counts, a file "chr.ard"
// does not. A folder named just "ard" has no extension, so holds_archive asks for it separately.
bool has_ard_folder(const fs::path& layer) {
  std::error_code ec;
  fs::directory_iterator it(layer, ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    auto ext = path_to_utf8(it->path().extension());
    std::error_code type_ec;
    if (ext && equals_ignoring_ascii_case(*ext, ".ard") && it->is_directory(type_ec)) return true;
  }
  return false;
}

bool holds_archive(const std::vector<fs::path>& layers) {
  for (const fs::path& layer : layers)
    if (is_folder(layer / "bf2.ard") || is_folder(layer / "ard") || is_file(layer / "append.bin") || has_ard_folder(layer))
      return true;
  return false;
}

// The base romfs comes first, then the folders of active options in option order. A path marked
// unsafe_path is dropped before a folder is made from it, and an option whose folder does not
// exist adds no layer.
std::vector<fs::path> mod_layers(const fs::path& mod, const std::vector<ModOption>& options) {
  std::vector<fs::path> layers;
  if (auto root = romfs_root(mod)) layers.push_back(std::move(*root));
  for (const ModOption& option : options) {
    if (!option.active() || option.path.empty() || option.unsafe_path) continue;
    fs::path folder = layer_folder(mod, option.path);
    if (is_folder(folder)) layers.push_back(std::move(folder));
  }
  return layers;
}

Json meta_json(const ModMeta& m) {
  return Json{{"name", m.name}, {"version", m.version}, {"game", m.game}, {"author", m.author}, {"description", m.description}};
}

Json option_json(const ModOption& o) {
  Json choices = Json::array();
  for (const auto& c : o.choices) choices.push_back(Json{{"id", c.id}, {"label", c.label}, {"path", c.path}});
  return Json{{"key", o.key},   {"label", o.label}, {"hint", o.hint},          {"kind", o.kind},
              {"value", o.value}, {"path", o.path},   {"choices", std::move(choices)}, {"unsafe_path", o.unsafe_path}};
}

Json caps_json(const ModCaps& c) {
  return Json{{"romfs", c.romfs},
              {"archive", c.archive},
              {"code_patches", c.code_patches},
              {"unmatched_patches", c.unmatched_patches},
              {"cheats_mem", c.cheats_mem},
              {"cheats_code", c.cheats_code}};
}

Json entry_json(const ModEntry& e) {
  Json options = Json::array();
  for (const auto& o : e.options) options.push_back(option_json(o));
  Json cheats = Json::array();
  for (const auto& c : e.cheats)
    cheats.push_back(Json{{"title", c.title}, {"kind", c.kind}, {"enabled", c.enabled}, {"file", c.file}});
  Json conflicts = Json::array();
  for (const auto& c : e.conflicts) conflicts.push_back(Json{{"path", c.path}, {"role", c.role}, {"peer", c.peer}});
  // meta and meta_error stay in the object as null when unset. conflict_count is the number of
  // lines the entry carries, so it is capped with them and is not a total.
  return Json{{"folder", e.folder},
              {"enabled", e.enabled},
              {"rank", e.rank},
              {"meta", e.meta ? meta_json(*e.meta) : Json(nullptr)},
              {"meta_error", e.meta_error ? Json(*e.meta_error) : Json(nullptr)},
              {"version_mismatch", e.version_mismatch},
              {"caps", caps_json(e.caps)},
              {"pending_rebuild", e.pending_rebuild},
              {"options", std::move(options)},
              {"cheats", std::move(cheats)},
              {"conflict_count", static_cast<uint64_t>(e.conflicts.size())},
              {"conflicts", std::move(conflicts)},
              {"warnings", e.warnings}};
}

}  // namespace

ModsList build_mods_list(const ModsContext& context, PatchCache* cache) {
  return build_mods_list(context, read_saved_state(context.play_dir), cache);
}

ModsList build_mods_list(const ModsContext& context, const SavedModState& saved, PatchCache* cache) {
  // Must be a named object that lives until the return: its end drops the cache entries not looked
  // up since it began. A temporary would end at once and drop what earlier lists kept before
  // find_code_patches could use it. With a null cache it does nothing.
  const PatchCache::Pass pass(cache);
  const fs::path mods = context.play_dir / "mods";
  const std::vector<std::string> folders = list_mod_folders(mods);
  const std::vector<std::string> order = effective_load_order(folders, saved.keys.order);
  const std::unordered_set<std::string> disabled(saved.keys.disabled.begin(), saved.keys.disabled.end());
  // Asked once for all folders, not mod by mod: whether a name with a double quote is left out
  // depends on the other names it would be joined with.
  const std::map<std::string, std::string> left_out = names_left_out_of_keys(folders);
  const std::optional<std::string> main_id = main_module_id(context.module_ids);

  ModsList list;
  list.mods_dir = display_path(mods);
  list.game_running = context.game_running;
  // Every mod provides its keys, enabled or not, so that the page can tell the conflicts of an
  // order or an enabled set it is editing; only enabled mods conflict in the list itself.
  ProviderMap providers;
  // Disabled mods fill their slot too, since their patches also give conflict keys. The size is
  // fixed here because enabled_records later holds pointers to the elements.
  std::vector<std::vector<ModulePatch>> records(order.size());
  std::vector<bool> enabled(order.size());

  for (size_t i = 0; i < order.size(); ++i) {
    const std::string& folder = order[i];
    const fs::path mod = child(mods, folder);
    ModEntry entry;
    entry.folder = folder;
    entry.enabled = !disabled.count(folder);
    enabled[i] = entry.enabled;
    // Starts at 1 and counts disabled mods: with the second of three mods disabled, the ranks are
    // still 1, 2 and 3.
    entry.rank = i + 1;
    if (auto reason = left_out.find(folder); reason != left_out.end())
      entry.warnings.push_back(left_out_warning(folder, reason->second));
    ModJsonInfo info = read_mod_json(mod, choices_of(saved.choices, folder));
    entry.meta = std::move(info.meta);
    entry.meta_error = std::move(info.meta_error);
    entry.version_mismatch = info.version_mismatch;
    entry.options = std::move(info.options);

    // Follows read_mod_json because the options it returned decide which folders count. An active
    // option's folder alone is enough to set caps.romfs.
    const std::vector<fs::path> layers = mod_layers(mod, entry.options);
    entry.caps.romfs = !layers.empty();
    entry.caps.archive = holds_archive(layers);

    FoundPatches patches = find_code_patches(mod, folder, context.module_ids, cache, &entry.warnings);
    // Counted before the vector is moved away and before cheats add to the records: two matched
    // patches and one cheat patch give code_patches 2 but three records.
    entry.caps.code_patches = patches.matched.size();
    entry.caps.unmatched_patches = patches.unmatched;
    records[i] = std::move(patches.matched);

    auto titles = saved.cheats.find(folder);
    FoundCheats found = find_cheats(mod, folder, main_id, context.main_text_end,
                                    titles == saved.cheats.end() ? nullptr : &titles->second);
    // Cheat patches go behind the mod's own patches, and that order is part of main's digest. They
    // must be in before add_conflict_keys and rebuild_check read the records.
    for (CodePatch& patch : found.patches) records[i].push_back({"main", std::move(patch)});
    for (const ModCheat& cheat : found.cheats) ++(cheat.kind == "code" ? entry.caps.cheats_code : entry.caps.cheats_mem);
    entry.cheats = std::move(found.cheats);
    for (std::string& line : found.warnings) entry.warnings.push_back(std::move(line));

    const LayerCuts cuts = add_conflict_keys(providers, static_cast<uint32_t>(i), layers, records[i]);
    if (cuts.too_deep)
      entry.warnings.push_back(fill("Folders more than {} levels deep are left out of the conflict check.",
                                    {std::to_string(kLayerDepthLimit)}));
    if (cuts.over_budget)
      entry.warnings.push_back(fill("The conflict check stopped after {} files and folders of this mod (links can "
                                    "lead to the same folders under many paths); the rest are left out of it.",
                                    {std::to_string(kLayerEntryBudget)}));
    list.mods.push_back(std::move(entry));
  }

  std::vector<const std::vector<ModulePatch>*> enabled_records;
  for (size_t i = 0; i < order.size(); ++i)
    if (enabled[i]) enabled_records.push_back(&records[i]);
  list.rebuild_modules = rebuild_check(context.module_ids, enabled_records, context.play_dir);

  ResolvedConflicts resolved = resolve_conflicts(providers, order, enabled, kConflictLinesPerMod);
  list.conflicts = std::move(resolved.conflicts);
  list.providers = std::move(resolved.shared);
  const std::unordered_set<std::string> rebuild(list.rebuild_modules.begin(), list.rebuild_modules.end());
  // A mod is pending when it has a record for a module on the rebuild list, even if its own
  // patches did not change. Say A and B both patch main and B is disabled after a build: main's
  // digest differs, A is marked, B is not.
  for (size_t i = 0; i < order.size(); ++i) {
    ModEntry& entry = list.mods[i];
    if (entry.enabled)
      for (const ModulePatch& record : records[i])
        if (rebuild.count(record.module)) entry.pending_rebuild = true;
    entry.conflicts = std::move(resolved.per_mod[i]);
  }
  return list;
}

Json to_json(const ModsList& list) {
  Json mods = Json::array();
  for (const auto& entry : list.mods) mods.push_back(entry_json(entry));
  Json conflicts = Json::array();
  for (const auto& c : list.conflicts) conflicts.push_back(Json{{"path", c.path}, {"winner", c.winner}, {"losers", c.losers}});
  Json providers = Json::array();
  for (const auto& p : list.providers) providers.push_back(Json{{"path", p.path}, {"mods", p.mods}});
  return Json{{"mods_dir", list.mods_dir},
              {"game_running", list.game_running},
              {"needs_rebuild", list.needs_rebuild()},
              {"rebuild_modules", list.rebuild_modules},
              {"mods", std::move(mods)},
              {"conflicts", std::move(conflicts)},
              {"providers", std::move(providers)}};
}

std::string serialize_mods_list(const ModsList& list) { return compact(to_json(list)); }

std::vector<std::string> pending_rebuild_folders(const std::vector<ModEntry>& mods) {
  std::vector<std::string> folders;
  for (const auto& entry : mods)
    if (entry.pending_rebuild) folders.push_back(entry.folder);
  return folders;
}

}  // namespace tavo::mods
