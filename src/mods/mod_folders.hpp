#pragma once
// Which entries of the mods folder are mods, the order they are listed in, and how a saved load
// order is merged with the folders that are there. A mod's folder name is its identity
// everywhere, compared byte for byte.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::mods {

namespace fs = std::filesystem;

// The mod folder names, sorted with mod_name_less (stable); empty when the folder cannot be
// listed.
std::vector<std::string> list_mod_folders(const fs::path& mods);

// The next entry of the listing that is a mod: a folder (or a link to one) whose name does not
// begin with '.'. Unreadable entries are skipped; none at the end.
std::optional<std::string> next_mod_folder(fs::directory_iterator& it);

// ASCII-lower-cased byte order.
bool mod_name_less(std::string_view a, std::string_view b);

// The saved order's names that are folders (first occurrence, exact match), then the other
// folders in their sorted order.
std::vector<std::string> effective_load_order(const std::vector<std::string>& folders,
                                              const std::vector<std::string>& saved);

// The full path of the next entry that is a folder, or a regular file (links followed in both
// tests), in the order the system lists them; none at the end.
std::optional<fs::path> next_subdir(fs::directory_iterator& it);
std::optional<fs::path> next_file(fs::directory_iterator& it);

}  // namespace tavo::mods
