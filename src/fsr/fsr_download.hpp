#pragma once
// The FidelityFX download: five single files from AMD's SDK repository (two releases), each
// fetched and checked, then installed into upscalers/fsr3 beside the game.
#include <cstdint>
#include <filesystem>
#include <string>

#include "main/download_checks.hpp"
#include "main/hosting.hpp"
#include "main/result.hpp"
#include "streamline/download_set.hpp"
#include "streamline/download_status.hpp"

namespace tavo::fsr {

DownloadSet fsr_download_set(const HostingAddresses& hosting, const DownloadChecks& checks);

// "Downloading AMD FidelityFX ({}/{}: {} of {} MiB)": the file's number, the count, then the
// bytes so far and the set's total in MiB with one decimal.
std::string fsr_progress_text(size_t number, size_t count, uint64_t done, uint64_t total);

// Sets the running status; the total is always the whole set's.
void set_fsr_progress(DownloadShared& shared, const DownloadSet& set, std::string phase, uint64_t done,
                      std::string message);

// The job's work in install folder d: each file downloaded and verified in order, then all of
// them installed.
Result<DownloadStatus> run_fsr_download(DownloadShared& shared, const DownloadSet& set, const std::filesystem::path& d,
                                        const HostingAddresses& hosting);

}  // namespace tavo::fsr
