#pragma once
// The saves commands: the overview of the save files and their backups, backing up, restoring
// and deleting a backup, opening the two folders, and importing loose save files.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "main/app.hpp"
#include "main/folder_commands.hpp"
#include "main/json.hpp"
#include "main/layout.hpp"
#include "main/result.hpp"

namespace tavo {

class CommandTable;

// { save_dir, backup_dir, files, backups }; missing folders list nothing and are not made.
Result<Json> saves_overview(const Site& site);
// The new backup's id.
Result<std::string> backup_saves(App& app, const Site& site);
// The id of the backup made of the saves it replaced; none when there was nothing to keep.
Result<std::optional<std::string>> restore_saves(App& app, const Site& site, std::string_view id);
Status delete_save_backup(App& app, const Site& site, std::string_view id);
Status open_saves_dir(const Site& site, const Opener& open);
Status open_backups_dir(const Site& site, const Opener& open);

void register_save_commands(CommandTable& table);
// The same commands on a given launcher and file manager.
void register_save_commands(CommandTable& table, std::function<Site()> site, Opener open);

}  // namespace tavo
