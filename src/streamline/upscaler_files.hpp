#pragma once
// Whether the files the game runtime needs for each upscaler feature are present: FidelityFX
// upscaling and frame generation, Streamline DLSS and DLSS frame generation. Each check reports
// the folder holding a complete set, or what is missing where; the front end recognises the two
// shapes of that text ("{} lacks {}", "{} not found in {}").
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "main/json.hpp"
#include "main/layout.hpp"
#include "main/result.hpp"

namespace tavo {

namespace fs = std::filesystem;

struct FileCheck {
  bool found = false;
  std::string detail;
};

struct UpscalerFiles {
  FileCheck fsr_upscaling;
  FileCheck fsr_framegen;
  FileCheck dlss;
  FileCheck dlss_framegen;
};

Json to_json(const UpscalerFiles& files);

using FileSet = std::vector<std::string>;

// The folders to look in for one sub-folder name: the configured path (a file's folder when it
// names a file), then upscalers/<name> beside the game executable, the launcher and in the play
// folder; each folder once.
std::vector<fs::path> upscaler_candidate_dirs(std::string_view configured, std::string_view name, const fs::path& play,
                                              const fs::path& game_exe, const fs::path& exe_dir);

// The first candidate holding every file of one of the sets; else where the first set is
// partly present, or that it is found nowhere.
FileCheck find_required_files(const std::vector<fs::path>& candidates, const std::vector<FileSet>& sets,
                              std::string_view label);

// `fsr_dir` and `dlss_dir`: what the user configured for each family, empty for none. Fails only
// when no repository is found.
Result<UpscalerFiles> upscaler_files(const Site& site, std::string_view fsr_dir, std::string_view dlss_dir);

}  // namespace tavo
