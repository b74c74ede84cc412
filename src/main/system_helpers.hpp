#pragma once
// Small system helpers that every subsystem uses.
#include <filesystem>
#include <string>
#include <string_view>

#include "main/result.hpp"

namespace tavo {

namespace fs = std::filesystem;

// Writes a whole file through "<target>.tmp" and a rename, so the target is never half-written.
Status write_file_atomic(const fs::path& target, std::string_view bytes);

// Opens a folder (or a file, with its program) in the system's file manager. Does not wait.
Status open_in_explorer(const fs::path& path);

// The form of a path handed to the front end.
std::string display_path(const fs::path& path);

// Whether a path is a symbolic link, junction or other reparse point (links not followed).
bool is_reparse_point(const fs::path& path);

}  // namespace tavo
