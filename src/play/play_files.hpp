#pragma once
// Reading the small text files of the play folder (drav.ini, launch.env, the game's crash
// files) whole, with the system's reason when that fails.
#include <filesystem>
#include <string>

#include "main/result.hpp"

namespace tavo {

// The file's bytes, or the system's error text. Only a regular file is read: a folder fails,
// and a pipe or device is refused rather than waited on.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace tavo
