#pragma once
// What the mod list needs to know about the installed game, gathered afresh by every mods
// command: the play folder, the build ids of the game's code modules, where the main module's
// code ends, and whether the game runs.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "main/result.hpp"
#include "play/play_site.hpp"
#include "play/play_state.hpp"

namespace tavo::mods {

namespace fs = std::filesystem;

struct ModsContext {
  fs::path play_dir;
  std::map<std::string, std::string> module_ids;  // module name -> 64 lower-case hexadecimal digits
  uint64_t main_text_end = 0;                     // text memory offset plus text size of main
  bool game_running = false;
};

// The module's id and, for main, the end of its text segment, from its 96-byte header; none
// when the file is missing, short or not "NSO0".
struct ModuleHeader {
  std::string build_id;
  uint64_t text_end = 0;
};
std::optional<ModuleHeader> parse_module_header(std::string_view header);
std::optional<ModuleHeader> read_module_header(const fs::path& module);

// Fails only with the text of require_repo.
Result<ModsContext> load_mods_context(const PlaySite& site, PlayState& state);

std::optional<std::string> main_module_id(const std::map<std::string, std::string>& module_ids);

}  // namespace tavo::mods
