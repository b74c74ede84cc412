#pragma once
// A mod's description file, mod.json: its display fields and its options, each resolved
// against the user's saved choices, and the safety test of an option's layer path. Never
// fails: a missing file gives nothing, a broken one an error text for the mod's card.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavo::mods {

namespace fs = std::filesystem;

// JSON whose objects iterate in the byte order of their member names, as everything the mods
// subsystem reads is walked.
using SortedJson = nlohmann::json;

struct ModMeta {
  std::string name, version, game, author, description;
};

struct ModOptionChoice {
  std::string id, label, path;
};

struct ModOption {
  std::string key, label, hint;
  std::string kind;   // "toggle" or "select"
  std::string value;  // "true" / "false" for a toggle, the chosen id for a select
  std::string path;   // the layer folder relative to the mod folder, trimmed
  std::vector<ModOptionChoice> choices;
  bool unsafe_path = false;

  // A select, or a toggle that is on.
  bool active() const { return kind == "select" || value == "true"; }
};

struct ModJsonInfo {
  std::optional<ModMeta> meta;
  std::optional<std::string> meta_error;
  bool version_mismatch = false;
  std::vector<ModOption> options;  // in key order
};

// The file's bytes with the mod's saved choices (an object: option key -> value), or none.
ModJsonInfo parse_mod_json(std::string_view bytes, const SortedJson* saved);
// <mod folder>/mod.json read and parsed; nothing when it is not a file.
ModJsonInfo read_mod_json(const fs::path& mod_folder, const SortedJson* saved);

// A boolean, string or number as text; none for null, arrays and objects.
std::optional<std::string> json_value_text(const SortedJson& value);
// A member through json_value_text, empty when missing or none, trimmed.
std::string json_field_text(const SortedJson& object, std::string_view name);

// Relative, without ':', tabs or line breaks, and every component a plain name that does not
// begin with '.'.
bool is_safe_layer_path(std::string_view text);
bool contains_cr(std::string_view text);

// The folder a safe layer path names inside the mod: '/' and '\' both separate.
fs::path layer_folder(const fs::path& mod_folder, std::string_view path);

}  // namespace tavo::mods
