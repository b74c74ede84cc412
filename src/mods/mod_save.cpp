/*
 * Stores the user's load order, disabled mods, option choices and enabled cheats, and returns the
 * mods list as stored. read_save_mods_input decodes the request; save_mods_state matches it to the
 * folders present, begins the settings write, and makes the text of drav.ini and three state files
 * in memory. The list is built from those texts before they are written, because the
 * pending_rebuild key comes from it. All four files then go out in one write, so an earlier
 * failure leaves them as they were.
 */
#include "mods/mod_save.hpp"

#include <unordered_set>

#include "ini/ini.hpp"
#include "main/format.hpp"
#include "main/json_read.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "mods/mod_files.hpp"
#include "mods/mod_folders.hpp"
#include "mods/mod_state_files.hpp"
#include "platform/platform.hpp"
#include "play/play_files.hpp"
#include "play/settings_files.hpp"

namespace tavo::mods {
namespace {

constexpr std::string_view kRecord = "struct SaveModsStateInput";
// The index is the field's place in the array form: element 0 is order, element 3 is
// cheats_enabled. Moving a name changes what an array means, and a new one needs a branch in
// read_field, which ignores names it does not know.
constexpr std::string_view kFields[] = {"order", "disabled", "choices", "cheats_enabled"};

Status read_choices(const Json& value, SortedJson& out) {
  if (!value.is_object()) return fail(json_read::invalid_type(value, "a map"));
  out = SortedJson::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    // One mod whose choices are not an object fails the whole input, so nothing is saved from a
    // request that is partly wrong.
    if (!it.value().is_object()) return fail(json_read::invalid_type(it.value(), "a map"));
    out[it.key()] = SortedJson(it.value());
  }
  return {};
}

Status read_cheats(const Json& value, std::map<std::string, std::vector<std::string>>& out) {
  if (!value.is_object()) return fail(json_read::invalid_type(value, "a map"));
  for (auto it = value.begin(); it != value.end(); ++it) {
    // Titles are kept as they came; cleaning and repeats are left to cheats_file_text.
    auto titles = json_read::texts(it.value());
    if (!titles) return std::move(titles).take_error();
    out[it.key()] = std::move(*titles);
  }
  return {};
}

// Serves both forms of the input, by array position and by member name, so a field follows the
// same rule in either.
Status read_field(SaveModsStateInput& input, std::string_view name, const Json& value) {
  if (name == "order" || name == "disabled") {
    auto names = json_read::texts(value);
    if (!names) return std::move(names).take_error();
    (name == "order" ? input.order : input.disabled) = std::move(*names);
    return {};
  }
  if (name == "choices") return read_choices(value, input.choices);
  if (name == "cheats_enabled") return read_cheats(value, input.cheats_enabled);
  return {};  // other keys are ignored
}

// drav.ini as it stands; a new document only when the file does not exist. A file that is there
// but cannot be read stops the save, so the user's runtime settings are never replaced by the
// [mods] keys alone.
Result<IniDocument> read_runtime_ini(const fs::path& file) {
  auto loaded = ini_load_for_edit(file);
  if (!loaded) return std::move(loaded).take_error();
  if (!*loaded) return IniDocument{{}, "\r\n", true};
  return std::move(**loaded);
}

Status set_mods_key(IniDocument& doc, std::string_view key, const std::vector<std::string>& names) {
  return ini_set(doc, "mods", key, join_mod_list(names));
}

std::string cheats_file_text(const std::vector<std::string>& order, const SaveModsStateInput& input) {
  std::string text(kCheatsHeader);
  // Walks the load order rather than the request's map: lines follow that order, and cheats of a
  // folder that is gone are dropped.
  for (const std::string& folder : order) {
    auto titles = input.cheats_enabled.find(folder);
    if (titles == input.cheats_enabled.end()) continue;
    std::unordered_set<std::string> written;
    for (const std::string& title : titles->second) {
      std::string clean = clean_cheat_title(title);
      // Repeats are judged after cleaning, so two titles that clean to the same text give one
      // line. The set is made anew for each mod, so two mods may both have a title.
      if (clean.empty() || !written.insert(clean).second) continue;
      if (auto line = tsv_line(folder, clean)) text += *line;
    }
  }
  return text;
}

std::string layers_file_text(const fs::path& mods, const std::vector<std::string>& order, const SaveModsStateInput& input) {
  std::string text(kLayersHeader);
  for (const std::string& folder : order) {
    // Reads mod.json again with the choices being saved, not those on disk, so the layers match
    // the new choices. Disabled mods get their lines too, since the order holds them.
    const ModJsonInfo info = read_mod_json(child(mods, folder), choices_of(input.choices, folder));
    for (const ModOption& option : info.options) {
      // A select is always active, a toggle when on. An unsafe path is skipped here and does not
      // stop the save.
      if (!option.active() || option.path.empty() || !is_safe_layer_path(option.path)) continue;
      // Works on a copy with one kind of separator: "layers\hd" is stored as "layers/hd".
      std::string path = option.path;
      for (char& c : path)
        if (c == '\\') c = '/';
      if (auto line = tsv_line(folder, path)) text += *line;
    }
  }
  return text;
}

}  // namespace

Result<SaveModsStateInput> read_save_mods_input(const Json& value) {
  SaveModsStateInput input;
  // A shorter array is fine: two elements set order and disabled, and the other fields stay empty.
  // A longer one is refused.
  if (value.is_array()) {
    if (value.size() > std::size(kFields))
      return fail(fill("invalid length {}, expected {} with at most 4 elements", {std::to_string(value.size()), kRecord}));
    for (size_t i = 0; i < value.size(); ++i) {
      Status s = read_field(input, kFields[i], value[i]);
      if (!s) return std::move(s).take_error();
    }
    return input;
  }
  Status read = json_read::members(value, kRecord, [&](const std::string& key, const Json& v) {
    return read_field(input, key, v);
  });
  if (!read) return std::move(read).take_error();
  return input;
}

Result<ModsList> save_mods_state(const PlaySite& site, PlayState& state, const SaveModsStateInput& input,
                                 PatchCache* cache) {
  return save_mods_state(site, state, input, cache, platform::rename_path);
}

Result<ModsList> save_mods_state(const PlaySite& site, PlayState& state, const SaveModsStateInput& input,
                                 PatchCache* cache, const RenameFn& rename) {
  auto context = load_mods_context(site, state);
  if (!context) return std::move(context).take_error();
  const fs::path play = context->play_dir;
  const fs::path mods = play / "mods";
  std::error_code ec;
  fs::create_directories(mods, ec);
  if (ec) return fail(fill("cannot create {}: {}", {platform::path_text(mods), platform::error_text(ec)}));

  const std::vector<std::string> folders = list_mod_folders(mods);
  const std::unordered_set<std::string> present(folders.begin(), folders.end());
  // With folders a, b, c and a saved order of c, x, c, a this gives c, a, b: x has no folder, the
  // second c is a repeat, and b was not named.
  const std::vector<std::string> order = effective_load_order(folders, input.order);
  std::vector<std::string> disabled;
  // Keeps the first of each repeated name and drops names without a folder, in the order given.
  std::unordered_set<std::string> seen;
  for (const auto& name : input.disabled)
    if (present.count(name) && seen.insert(name).second) disabled.push_back(name);
  // A name the keys cannot carry would read back as other names, or cut the list short.
  const auto left_out = names_left_out_of_keys(folders);
  // Takes its list by value, so order and disabled stay whole: the filter is for the ini keys
  // alone, and the state files below are made from the full order.
  auto storable = [&left_out](std::vector<std::string> names) {
    std::erase_if(names, [&left_out](const std::string& name) { return left_out.count(name) > 0; });
    return names;
  };

  // Held from before drav.ini is read, so another launcher's write never comes in between.
  auto writing = SettingsWrite::begin(play);
  if (!writing) return std::move(writing).take_error();
  // Everything is made before anything is written: a drav.ini that cannot be read or changed
  // leaves every state file as it was.
  const fs::path ini_path = play / "drav.ini";
  auto doc = read_runtime_ini(ini_path);
  if (!doc) return std::move(doc).take_error();
  Status set = set_mods_key(*doc, "order", storable(order));
  if (set) set = set_mods_key(*doc, "disabled", storable(disabled));
  if (!set) return std::move(set).take_error();

  // Drops choices of folders that are gone and empty objects. The layers text can still use the
  // unfiltered input, as it looks up just the folders in the order.
  SortedJson choices = SortedJson::object();
  for (auto it = input.choices.begin(); it != input.choices.end(); ++it)
    if (present.count(it.key()) && it.value().is_object() && !it.value().empty()) choices[it.key()] = it.value();
  // The places matter: files[0] and files[1] are read back below as choices and cheats.
  std::vector<FileWrite> files{{mods / std::string(kChoicesFile), mod_choices_text(choices)},
                               {mods / std::string(kCheatsFile), cheats_file_text(order, input)},
                               {mods / std::string(kLayersFile), layers_file_text(mods, order, input)}};

  // The list is built from the bytes about to be written, read back by the readers' own rules,
  // so it shows what is stored; it gives the mods that wait for a rebuild.
  SavedModState saved;
  // The document already has the new order and disabled keys here, while pending_rebuild is still
  // whatever drav.ini held before.
  saved.keys = parse_mods_keys(ini_to_string(*doc));
  saved.choices = parse_mod_choices(files[0].bytes);
  saved.cheats = parse_enabled_cheats(files[1].bytes);
  ModsList list = build_mods_list(*context, saved, cache);
  // Must follow build_mods_list, whose mods tell which folders wait for a rebuild.
  set = set_mods_key(*doc, "pending_rebuild", storable(pending_rebuild_folders(list.mods)));
  if (!set) return std::move(set).take_error();
  // Made into text a second time, because the text parsed above lacks the new pending_rebuild.
  files.push_back({ini_path, ini_to_string(*doc)});

  // The list is returned only once this succeeds, so a caller is not shown a state that failed to
  // be stored.
  Status written = writing->write(std::move(files), rename);
  if (!written) return std::move(written).take_error();
  return list;
}

}  // namespace tavo::mods
