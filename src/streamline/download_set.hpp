#pragma once
// A set of vendor files the launcher can fetch for the game's upscalers: where each file comes
// from, its size and SHA-256, the licence and the folder it goes to. The two sets (DLSS and
// FidelityFX) are constants of the program; only the test shell replaces sizes and digests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "main/download_checks.hpp"
#include "main/json.hpp"

namespace tavo {

struct DownloadAsset {
  std::string name;
  std::string url;
  uint64_t size = 0;
  std::string sha256;  // empty when this build knows no digest for the file
};

struct DownloadSet {
  std::string kind;    // "dlss" or "fsr", as the commands name it
  std::string label;   // "DLSS" or "FSR", as the messages name it
  std::string version;
  std::string repo_url;
  std::string license;
  std::vector<DownloadAsset> assets;
  std::vector<std::string> installs;  // the names of the files it puts in its install folder
  std::string folder;  // below <game executable folder>/upscalers

  uint64_t total_bytes() const;
  // The first file without a digest, or null: such a set is never fetched.
  const DownloadAsset* unverifiable() const;
};

// Replaces the size and digest of each asset that a row names.
void apply_checks(DownloadSet& set, const std::vector<ExpectedFile>& rows);

// <game executable folder>/upscalers/<set folder>.
std::filesystem::path install_folder(const std::filesystem::path& game_exe_folder, const DownloadSet& set);

// What the confirmation dialog lists, with the install folder.
Json manifest_json(const DownloadSet& set, const std::filesystem::path& dest);

}  // namespace tavo
