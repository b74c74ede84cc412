#pragma once
// tar, for the archives: the unpack command and the check of what it unpacked.
#include <filesystem>
#include <string>
#include <string_view>

#include "main/result.hpp"
#include "platform/platform.hpp"

namespace tavo::fetch {

// tar unpacking `archive` into `stage`, never taking owners or permission bits from it (also
// when running as root). Callers may append the member names to unpack.
platform::ProcessSpec tar_extract_command(const std::filesystem::path& archive, const std::filesystem::path& stage);

// Whether a tar run that ended with `code` and wrote `err` did what it was asked: a non-zero exit
// passes only when every line of standard error is one of tar's known harmless warnings (a time
// it could not restore), else "Unpacking failed: <what tar said>" (or, when it said nothing,
// that `tool` exited with its code).
Status tar_outcome(int code, std::string_view err, std::string_view tool);

// The first entry below an unpacked stage that is not a regular file or a real folder (a link,
// a junction, a device), as a path relative to the stage; empty when there is none. Fails with
// the system's text when the stage cannot be read.
Result<std::string> foreign_stage_entry(const std::filesystem::path& stage);

}  // namespace tavo::fetch
