#pragma once
// A mod's code patches: IPS and IPS32 files named after the build id of the module they patch,
// and text patches (.pchtxt) that name it inside. The launcher never applies them; it checks
// them, matches each to a game module and records its digest for the rebuild check.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mods/patch_cache.hpp"

namespace tavo::mods {

namespace fs = std::filesystem;

struct CodePatch {
  std::string label;     // "<folder>:<file>" (a code cheat's form is "<folder>:<file>#<title>")
  std::string sha256;    // of the patch file's bytes
  std::string build_id;  // lower case

  bool operator==(const CodePatch&) const = default;
};

// One code patch and the game module it goes to.
struct ModulePatch {
  std::string module;
  CodePatch patch;
};

// The mod's exefs folders that exist, in the order they are searched.
std::vector<fs::path> exefs_dirs(const fs::path& mod_folder);

// A mod's code patch files against the game's modules.
struct FoundPatches {
  std::vector<ModulePatch> matched;  // in file order, each with the first module (byte order) it matches
  uint64_t unmatched = 0;            // valid patches whose build id matches no module
};

// The mod's patch files in file order. Every file named as a patch is checked (an IPS or IPS32
// file is named for a build id, a text patch names one inside) in one pass that also hashes it,
// and the answer kept in `cache` (when given) while the file stays as it was. A file reached
// under several names or through several folders counts once: under its first name that matches
// a module, else as unmatched when it is a valid patch; the module comes from that name. A file
// over its size limit is left out with a line in `warnings`, when given.
FoundPatches find_code_patches(const fs::path& mod_folder, std::string_view folder_name,
                               const std::map<std::string, std::string>& module_ids, PatchCache* cache = nullptr,
                               std::vector<std::string>* warnings = nullptr);

// The build id of a text patch that holds at least one enabled patch line; none otherwise.
std::optional<std::string> parse_pchtxt(std::string_view text);

// A patch id of 16 to 64 hexadecimal digits against a 64-digit module id: equal, or a prefix
// followed only by '0' digits, or a prefix of at least 40 digits.
bool build_id_matches(std::string_view patch_id, std::string_view module_id);

// The first module, in byte order of the names, whose id the patch id matches; none when none does.
std::optional<std::string> matching_module(std::string_view patch_id,
                                           const std::map<std::string, std::string>& module_ids);

}  // namespace tavo::mods
