#pragma once
// The DLSS download: NVIDIA's Streamline SDK release archive, from which the 13 files the game
// runtime uses are unpacked and installed flat into upscalers/streamline beside the game.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "main/download_checks.hpp"
#include "main/hosting.hpp"
#include "main/result.hpp"
#include "streamline/download_set.hpp"
#include "streamline/download_status.hpp"

namespace tavo::streamline {

inline constexpr std::string_view kVersion = "2.14.16";

// The archive's members that are installed, in order.
inline constexpr std::array<std::string_view, 13> kStreamlineFiles = {
    "bin/x64/sl.interposer.dll",    "bin/x64/sl.common.dll",   "bin/x64/sl.dlss.dll",
    "bin/x64/nvngx_dlss.dll",       "bin/x64/sl.dlss_g.dll",   "bin/x64/nvngx_dlssg.dll",
    "bin/x64/sl.reflex.dll",        "bin/x64/sl.pcl.dll",      "bin/x64/NvLowLatencyVk.dll",
    "bin/x64/nvngx_dlss.license.txt", "bin/x64/reflex.license.txt", "license.txt",
    "3rd-party-licenses.md"};

DownloadSet dlss_download_set(const HostingAddresses& hosting, const DownloadChecks& checks);

// "Downloading NVIDIA Streamline {} ({} of {} MiB)", both figures in whole MiB.
std::string dlss_progress_text(std::string_view version, uint64_t done, uint64_t total);

void set_dlss_progress(DownloadShared& shared, std::string phase, uint64_t done, uint64_t total, std::string message);

// The job's work in install folder d: download, verify, unpack into d/.download/stage (only
// regular files and folders may come out), install. curl reaches only the schemes of `hosting`.
Result<DownloadStatus> run_dlss_download(DownloadShared& shared, const DownloadSet& set, const std::filesystem::path& d,
                                         const HostingAddresses& hosting);

}  // namespace tavo::streamline
