#pragma once
// A mod's code patches: IPS and IPS32 files named after the build id of the module they patch,
// and text patches (.pchtxt) that name it inside. The launcher never applies them; it checks
// them, matches each to a game module and records its digest for the rebuild check.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::mods {

namespace fs = std::filesystem;

struct CodePatch {
  std::string label;     // "<folder>:<file>" (a code cheat's form is "<folder>:<file>#<title>")
  std::string sha256;    // of the patch file's bytes
  std::string build_id;  // lower case

  bool operator==(const CodePatch&) const = default;
};

// The mod's exefs folders that exist, in the order they are searched.
std::vector<fs::path> exefs_dirs(const fs::path& mod_folder);

// The mod's valid patches, in file order; a file reached through two folders counts once. A
// file over its size limit is left out with a line in `warnings`, when given.
std::vector<CodePatch> find_code_patches(const fs::path& mod_folder, std::string_view folder_name,
                                         std::vector<std::string>* warnings = nullptr);

// An IPS ("PATCH" ... "EOF") or IPS32 ("IPS32" ... "EEOF") patch with at least one record.
bool validate_ips_patch(std::string_view bytes);

// The build id of a text patch that holds at least one enabled patch line; none otherwise.
std::optional<std::string> parse_pchtxt(std::string_view text);

// A patch id of 16 to 64 hexadecimal digits against a 64-digit module id: equal, or a prefix
// followed only by '0' digits, or a prefix of at least 40 digits.
bool build_id_matches(std::string_view patch_id, std::string_view module_id);

}  // namespace tavo::mods
