/*
 * Holds the operations on a download set: adding up its sizes, finding a file that has no digest,
 * swapping in other sizes and digests, and working out its install folder and manifest. The
 * manifest's total is summed from the assets on each call, so it follows whatever sizes were
 * applied before.
 */
#include "streamline/download_set.hpp"

#include "main/system_helpers.hpp"

namespace tavo {

uint64_t DownloadSet::total_bytes() const {
  uint64_t total = 0;
  for (const auto& asset : assets) total += asset.size;
  return total;
}

const DownloadAsset* DownloadSet::unverifiable() const {
  for (const auto& asset : assets)
    if (asset.sha256.empty()) return &asset;
  return nullptr;
}

// Names must match exactly. A row that names no asset is ignored, and when two rows name the same
// asset the later one wins.
void apply_checks(DownloadSet& set, const std::vector<ExpectedFile>& rows) {
  for (auto& asset : set.assets) {
    for (const auto& row : rows) {
      if (row.name != asset.name) continue;
      asset.size = row.size;
      asset.sha256 = row.sha256;
    }
  }
}

std::filesystem::path install_folder(const std::filesystem::path& game_exe_folder, const DownloadSet& set) {
  return game_exe_folder / "upscalers" / set.folder;
}

Json manifest_json(const DownloadSet& set, const std::filesystem::path& dest) {
  Json assets = Json::array();
  for (const auto& asset : set.assets)
    assets.push_back(Json{{"name", asset.name}, {"url", asset.url}, {"size", asset.size}, {"sha256", asset.sha256}});
  return Json{{"kind", set.kind},
              {"version", set.version},
              {"repo_url", set.repo_url},
              {"total_bytes", set.total_bytes()},
              {"license", set.license},
              {"assets", std::move(assets)},
              {"dest", display_path(dest)}};
}

}  // namespace tavo
