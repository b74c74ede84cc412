#pragma once
// tar, for the archives: the unpack command and the check of what it unpacked.
#include <filesystem>
#include <string>

#include "main/result.hpp"
#include "platform/platform.hpp"

namespace tavo::fetch {

// tar unpacking `archive` into `stage`, never taking owners or permission bits from it (also
// when running as root). Callers may append the member names to unpack.
platform::ProcessSpec tar_extract_command(const std::filesystem::path& archive, const std::filesystem::path& stage);

// The first entry below an unpacked stage that is not a regular file or a real folder (a link,
// a junction, a device), as a path relative to the stage; empty when there is none. Fails with
// the system's text when the stage cannot be read.
Result<std::string> foreign_stage_entry(const std::filesystem::path& stage);

}  // namespace tavo::fetch
