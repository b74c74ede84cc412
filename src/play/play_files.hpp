#pragma once
// Reading the small text files of the play folder (drav.ini, launch.env, the game's crash
// files) whole, with the system's reason when that fails.
#include <filesystem>
#include <string>

#include "main/result.hpp"

namespace tavo {

// Something of that name is there (links followed), whatever it is and whether or not it can
// be read; an error reads as no.
bool metadata_readable(const std::filesystem::path& path);

// Copies a file over another through "<to>.tmp" and a rename, so a copy that fails half-way
// leaves the old file; true when it worked.
bool copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// The same, failing with the system's error text.
Status copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to);

// The file's bytes, or the system's error text. Only a regular file is read: a folder fails,
// and a pipe or device is refused rather than waited on.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace tavo
