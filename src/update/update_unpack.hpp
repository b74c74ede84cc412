#pragma once
// The self-update's unpack: the verified archive unpacked by tar into update/stage, the stage
// checked to hold nothing but plain files and folders, and the package root found in it.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "main/result.hpp"
#include "update/update_progress.hpp"

namespace tavo::update {

// The files every package root holds, in the order they are looked for.
std::array<std::string, 4> package_files();

// Fails when the stage holds anything but regular files and real folders (a link, a device).
Status check_stage(const std::filesystem::path& stage);

// The stage itself when it holds the launcher, else its one sub-folder; then every package
// file must be there.
Result<std::filesystem::path> package_root(const std::filesystem::path& stage);

// Clears the stage, unpacks the archive into it, and answers the package root.
Result<std::filesystem::path> unpack_update(UpdateReporter& reporter, const std::filesystem::path& archive,
                                            const std::filesystem::path& stage);

}  // namespace tavo::update
