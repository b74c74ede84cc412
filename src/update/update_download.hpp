#pragma once
// The self-update's download: the package archive fetched with curl into a .part file, with
// progress and cancel, then checked against the release's SHA-256 and given its name.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "main/download_limit.hpp"
#include "main/hosting.hpp"
#include "main/result.hpp"
#include "platform/platform.hpp"
#include "update/release.hpp"
#include "update/update_progress.hpp"

namespace tavo::update {

// The archive's name in the update folder. It is the launcher's own: a release's asset may be
// named like a file or folder the update folder holds (its journal, old, stage).
inline constexpr const char* kArchiveName = "package.zip";

// A plain file name: not empty, no '/', '\\', ':' or "..", no NUL or other control character.
bool usable_asset_name(std::string_view name);
// An https address (or one below the test shell's own http bases) with no white space, no
// control character and none of []{}, so curl can reach nothing but that address.
bool usable_asset_url(std::string_view url, const HostingAddresses& hosting);

// "Downloading <asset> (<done> of <total> MiB)", each MiB figure rounded to the nearest whole
// number, ties to even.
std::string download_message(std::string_view asset, uint64_t done, uint64_t total);

// Downloads into <archive>.part, then verifies it and renames it to `archive`. A release that
// states no size (0) stops once more than `unknown_size_limit` bytes have come.
Status download_archive(UpdateReporter& reporter, const Release& release, const std::filesystem::path& archive,
                        const HostingAddresses& hosting, uint64_t unknown_size_limit = kUnknownSizeLimit);

}  // namespace tavo::update
