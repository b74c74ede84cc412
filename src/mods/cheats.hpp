#pragma once
// A mod's cheat files: titles in brackets followed by 32-bit code words. A cheat that only
// writes constants into the main module's code is of kind "code" and, when enabled, becomes a
// code patch of "main" that the rebuild check sees; everything else is "memory".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "mods/code_patches.hpp"

namespace tavo::mods {

namespace fs = std::filesystem;

struct CheatPatch {
  uint64_t offset = 0;        // the write's address plus 0x100
  std::vector<uint8_t> bytes;  // least significant first

  bool operator==(const CheatPatch&) const = default;
};

struct ModCheat {
  std::string title;  // trimmed, never empty
  std::string kind;   // "code" or "memory"
  bool enabled = false;
  std::string file;
  std::vector<CheatPatch> patches;  // kind "code" only
};

// A mod's enabled cheat titles, as stored (clean_cheat_title).
using CheatTitles = std::unordered_set<std::string>;

// The title as the cheats file can hold it: tabs and line breaks become spaces, then trimmed.
// Titles are compared in this form, and a code cheat's patch label carries it.
std::string clean_cheat_title(std::string_view title);

// The mod's cheat folders that exist, in order.
std::vector<fs::path> cheat_dirs(const fs::path& mod_folder);

struct FoundCheats {
  std::vector<ModCheat> cheats;
  std::vector<CodePatch> patches;  // one per enabled code cheat, with a main module id only
  std::vector<std::string> warnings;  // cheat files left out for their size
};

FoundCheats find_cheats(const fs::path& mod_folder, std::string_view folder_name,
                        const std::optional<std::string>& main_module_id, uint64_t main_text_end,
                        const CheatTitles* enabled);

// The cheats of one file's text, in file order.
std::vector<ModCheat> parse_cheat_file(std::string_view text, std::string_view file_name, uint64_t main_text_end,
                                       const CheatTitles* enabled);

std::optional<ModCheat> classify_cheat(const std::optional<std::string>& title, const std::vector<uint32_t>& words,
                                       std::string_view file_name, uint64_t main_text_end,
                                       const CheatTitles* enabled);

// One line per write: the offset in hexadecimal, ':', the bytes as hexadecimal pairs.
std::string code_cheat_text(const std::vector<CheatPatch>& patches);

}  // namespace tavo::mods
