#pragma once
// The user's game files, worked out afresh from the settings on every call by scanning the
// stored dump folder again. Never cached.
#include <filesystem>
#include <optional>

#include "main/config.hpp"
#include "main/layout.hpp"
#include "main/result.hpp"

namespace tavo {

struct GameFilesPlan {
  std::filesystem::path repository;
  std::filesystem::path exefs;  // forward slashes, as the scan gives them
  std::filesystem::path romfs;
  std::filesystem::path play;
  std::optional<std::filesystem::path> addon;  // <dump>/dlc when an add-on folder was found
  std::optional<std::filesystem::path> tools;  // the packaged tools folder, release package only
  bool no_streamline = false;

  // The three folders the layout's plan accessors work from.
  PlanFolders folders() const { return PlanFolders{repository, play, tools}; }
};

// Fails with the repository text, "Choose your game files first." or
// "The game files at {} are not usable: {}".
Result<GameFilesPlan> plan_game_files(const Config& config, const Install& install = Install::current());

}  // namespace tavo
