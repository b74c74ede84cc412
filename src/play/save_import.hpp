#pragma once
// Importing loose .sav files from a folder the user picks into the game's save folder for the
// current user, flattened.
#include <string>
#include <string_view>

#include "main/layout.hpp"
#include "main/result.hpp"

namespace tavo {

// The user folder the game uses when it has made none yet: its save-data user id.
inline constexpr std::string_view kDefaultSaveUser = "00000000000000000000000000000001";

// A regular file whose extension is "sav" in any letter case.
bool is_save_file_name(std::string_view name);

// The success sentence, or the reason nothing was imported.
Result<std::string> import_saves(const Site& site, std::string_view path);

}  // namespace tavo
