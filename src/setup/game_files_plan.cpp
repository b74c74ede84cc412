#include "setup/game_files_plan.hpp"

#include "main/format.hpp"
#include "main/utf8_text.hpp"
#include "setup/dump_scan.hpp"

namespace tavo {
namespace {

// The folder with forward slashes, the form the plan hands on; the platform's own path is
// kept underneath, so a name the display text could not carry still names the same folder.
std::filesystem::path forward_slashes(const std::filesystem::path& path) {
  return std::filesystem::path(path.generic_string<std::filesystem::path::value_type>());
}

}  // namespace

Result<GameFilesPlan> plan_game_files(const Config& config, const Install& install) {
  auto repo = require_repo(config.repo_dir, install);
  if (!repo) return std::move(repo).take_error();
  setup::DumpScan scan =
      setup::scan_dump_folder(config.dump_dir, setup::read_supported_builds(*repo));
  if (!scan.chosen) {
    if (trim_white(config.dump_dir).empty()) return fail("Choose your game files first.");
    std::string reasons;
    for (const auto& error : scan.errors) reasons += (reasons.empty() ? "" : " ") + error;
    return fail(fill("The game files at {} are not usable: {}", {config.dump_dir, reasons}));
  }
  GameFilesPlan plan;
  plan.repository = *repo;
  plan.exefs = forward_slashes(scan.chosen->exefs_dir);
  plan.romfs = forward_slashes(scan.chosen->romfs_dir);
  plan.play = play_folder(config.game_dir, *repo, install);
  if (scan.dlc_folder) plan.addon = forward_slashes(*scan.dlc_folder);
  plan.tools = install.tools;
  plan.no_streamline = config.no_streamline;
  return plan;
}

}  // namespace tavo
