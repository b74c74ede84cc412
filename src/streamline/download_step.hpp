#pragma once
// The steps every upscaler download shares: fetching one file with curl into the work folder
// and checking its size and SHA-256, and installing a file by a copy to a temporary name and a
// rename.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "main/hosting.hpp"
#include "main/result.hpp"
#include "platform/platform.hpp"
#include "streamline/download_set.hpp"
#include "streamline/download_status.hpp"

namespace tavo {

namespace fs = std::filesystem;

inline constexpr std::string_view kDownloadCancelled = "Download cancelled.";

// The download step: d/.download/<name>.part fetched by curl (only the schemes of `hosting`),
// checked against the asset's size and digest, then renamed to d/.download/<name>. `progress`
// hears the partial file's size every pass while curl runs. Ends early when the cancel flag is
// set.
Status download_asset(const DownloadShared& shared, const DownloadAsset& asset, const fs::path& work,
                      const HostingAddresses& hosting, const std::function<void(uint64_t)>& progress);

// The refusal for a file this build knows no digest for: it is never fetched.
std::string unverifiable_text(const DownloadAsset& asset);

// "Download cancelled." when the flag is set.
Status bail_if_download_cancelled(const DownloadShared& shared);

// Removes a work folder with everything in it, never following a link ("cannot clear {}: {}").
Status clear_folder(const fs::path& folder);

// Copies `from` over `to` through a temporary name beside `to` and a rename, so a file the game
// may have mapped is replaced, never truncated ("cannot copy {} to {}: {}").
Status install_file(const fs::path& from, const fs::path& to);

}  // namespace tavo
