#pragma once
// Where the repository, the play folder and the game are; the two folders the user may choose
// (play and unpack); the start page asked for from outside; opening the play folder and the
// game's crash and log files.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "main/app.hpp"
#include "main/json.hpp"
#include "main/layout.hpp"
#include "main/result.hpp"

namespace tavo {

class CommandTable;

// Hands a folder or file to the user's file manager.
using Opener = std::function<Status(const std::filesystem::path&)>;

Json get_overview(const Site& site);
Result<Json> folders_snapshot(const Site& site);
Result<Json> set_folder(App& app, const Site& site, std::string_view which, std::string_view path);
// TAVO_LAUNCHER_PAGE as set, unchecked: the front end decides what it names.
std::string start_page();
std::string start_page_from(const std::optional<std::string>& value);
Status open_game_file(const Site& site, std::string_view name, const Opener& open);
Status open_game_dir(const Site& site, const Opener& open);

void register_folder_commands(CommandTable& table);

}  // namespace tavo
