#pragma once
// Save backups: plain copies of the save folder in <play>/save-backups, one folder per backup,
// named by the time it was made. No index is kept: what is on disk is the list.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "main/json.hpp"
#include "main/result.hpp"

namespace tavo {

// The suffix of the backup a restore makes of the saves it replaces.
inline constexpr std::string_view kBeforeRestore = "before-restore";

struct SaveBackup {
  std::string id;
  uint64_t created = 0;  // the folder's last write time, Unix seconds
  uint64_t files = 0;    // listed save files in it
  uint64_t size = 0;     // their bytes
};

Json to_json(const SaveBackup& backup);

std::filesystem::path backups_folder(const std::filesystem::path& play);

// 1 to 64 ASCII letters, digits and '-'.
bool is_backup_name(std::string_view id);

// "YYYYMMDD-HHMMSS" of the UTC time.
std::string backup_stamp(std::chrono::system_clock::time_point now);

// The valid, real (not linked) backup folders in `backups`, newest first.
std::vector<SaveBackup> list_save_backups(const std::filesystem::path& backups);

// Removes the "<id>.incomplete" folders of backups that were cut short by a kill. Only the holder
// of the saves lock may call it: another backup in the making looks the same.
void remove_incomplete_backups(const std::filesystem::path& backups);

// The folder of backup `id`: "That is not a backup name." or "The backup {} does not exist."
Result<std::filesystem::path> resolve_backup(const std::filesystem::path& play, std::string_view id);

// Copies the save folder into a new backup named by `now` (and "-<suffix>" when given); a name
// already taken gets "-2", "-3" and so on. The copy is made in "<id>.incomplete", whose creation
// claims the name, and renamed to the id once whole, so a backup cut short (a failed copy, a
// kill) is never listed.
Result<std::string> write_save_backup(const std::filesystem::path& save, const std::filesystem::path& play,
                                      std::string_view suffix, std::chrono::system_clock::time_point now);

// The same, refused with "There are no saves to back up yet." when no save file is listed.
Result<std::string> create_save_backup(const std::filesystem::path& save, const std::filesystem::path& play,
                                       std::string_view suffix, std::chrono::system_clock::time_point now);

}  // namespace tavo
