#pragma once
// Whether the code patches the enabled mods would apply now differ, module by module, from the
// ones the last build applied (build/m3_applied.json in the play folder, written by the build
// engine with the same digests).
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mods/code_patches.hpp"
#include "mods/conflicts.hpp"

namespace tavo::mods {

namespace fs = std::filesystem;

// Module name -> digest, from the file's bytes; empty when they are not a usable record
// (not UTF-8, a byte order mark, not JSON, no "modules" object).
std::map<std::string, std::string> parse_applied_digests(std::string_view bytes);
std::map<std::string, std::string> read_applied_digests(const fs::path& play_dir);

// Empty for no patches; else the SHA-256 of "<label>\t<sha256>\n" for each patch in order.
std::string module_patch_digest(const std::vector<CodePatch>& patches);

// The modules whose digest differs from the last build's, in byte order. `enabled` holds the
// module patch records of each enabled mod, in load order; they are applied in reverse.
std::vector<std::string> rebuild_check(const std::map<std::string, std::string>& module_ids,
                                       const std::vector<const std::vector<ModulePatch>*>& enabled,
                                       const fs::path& play_dir);

}  // namespace tavo::mods
