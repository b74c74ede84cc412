#pragma once
// File tests and names for the mods subsystem. Every test here reads an error as "no": the
// mod list never fails because a folder vanished, is denied or has a name that is not Unicode.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "main/system_helpers.hpp"

namespace tavo::mods {

namespace fs = std::filesystem;

// The game's title id: the folder name under atmosphere/contents and contents in a mod.
inline constexpr std::string_view kTitleFolder = "0100F2C0115B6000";

// The four places a mod may keep a folder named `leaf`, in the order they are searched:
// M/<leaf>, M/atmosphere/contents/<title>/<leaf>, M/contents/<title>/<leaf>, M/<title>/<leaf>.
std::vector<fs::path> title_places(const fs::path& mod, std::string_view leaf);
// Those of them that are folders.
std::vector<fs::path> existing_title_places(const fs::path& mod, std::string_view leaf);

bool is_hex_digit(char c);
bool all_hex(std::string_view text);

// A file or folder name as text, each invalid part replaced by U+FFFD.
std::string name_text(const fs::path& name);
// `folder` joined with a name given as UTF-8 text.
fs::path child(const fs::path& folder, std::string_view name);

// The sub-folders or the files of a folder, sorted by path (by name in byte order); empty when
// the folder cannot be listed.
std::vector<fs::path> sorted_subdirs(const fs::path& folder);
std::vector<fs::path> sorted_files(const fs::path& folder);

// The file's identity for de-duplication: its canonical path, or the path as given when that
// cannot be found.
fs::path file_identity(const fs::path& path);

}  // namespace tavo::mods
