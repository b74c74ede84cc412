/*
 * Makes, lists, finds and cleans up dated copies of a save folder. A new backup goes through
 * claim_backup_folder, a copy into the claimed folder and a rename to the final id; after a failed
 * copy or rename the claimed folder is cleared away again. Listing and resolve_backup apply the
 * same tests for the name and for a real folder, so a listed id can be looked up for as long as
 * its folder is there. The file system is the only state shared between calls.
 */
#include "play/save_backups.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "platform/platform.hpp"
#include "play/save_copy.hpp"
#include "play/save_files.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxBackupName = 64;

// A link to a folder does not pass, and neither does a path that is missing or cannot be examined,
// because symlink_status then gives no directory type.
bool is_real_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec)) && !is_reparse_point(path);
}

// A backup is copied under this ending and renamed to its id once complete. The dot keeps it
// out of every listing (an id has none), and the next backup removes what a kill left.
constexpr std::string_view kIncomplete = ".incomplete";

// Creates the incomplete folder of the first free name: creating it is what claims the name.
Result<std::string> claim_backup_folder(const fs::path& backups, const std::string& base) {
  std::error_code ec;
  fs::create_directories(backups, ec);
  if (ec) return fail(fill("cannot create {}: {}", {platform::path_text(backups), platform::error_text(ec)}));
  for (unsigned n = 1;; ++n) {
    std::string id = n == 1 ? base : base + "-" + std::to_string(n);
    // With 20240309-070502 already a backup and 20240309-070502-2.incomplete in the making, the
    // loop passes both and claims 20240309-070502-3.
    if (exists_no_follow(backups / id)) continue;
    const fs::path folder = backups / (id + std::string(kIncomplete));
    if (fs::create_directory(folder, ec)) {
      // A backup of that id may have been completed between the test above and the creation.
      if (!exists_no_follow(backups / id)) return id;
      // The folder was just made here to hold the name, so a plain remove of an empty folder gives
      // the claim back before the next number is tried.
      fs::remove(folder, ec);
      continue;
    }
    // Without an error the name is an existing folder; "exists" is anything else at it.
    if (ec && ec != std::errc::file_exists)
      return fail(fill("cannot create {}: {}", {platform::path_text(folder), platform::error_text(ec)}));
  }
}

}  // namespace

void remove_incomplete_backups(const fs::path& backups) {
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  std::vector<fs::path> left;
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = platform::path_text(it->path().filename());
    if (name.size() > kIncomplete.size() && name.ends_with(kIncomplete) && is_real_folder(it->path()))
      left.push_back(it->path());
  }
  // Removal waits until the listing is over, because it is unspecified whether a directory
  // iterator still shows entries deleted while it runs.
  for (const fs::path& folder : left) (void)remove_save_tree(folder, Links::remove);
}

Json to_json(const SaveBackup& backup) {
  return Json{{"id", backup.id}, {"created", backup.created}, {"files", backup.files}, {"size", backup.size}};
}

fs::path backups_folder(const fs::path& play) { return play / "save-backups"; }

// Shutting out dots and separators keeps an id to a single folder name directly below the backups
// folder when resolve_backup appends it to the path.
bool is_backup_name(std::string_view id) {
  if (id.empty() || id.size() > kMaxBackupName) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string backup_stamp(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  // Rounding down drops the fraction and keeps the time of day from zero up: 2024-03-09 07:05:02.9
  // UTC becomes 20240309-070502.
  const auto secs = floor<seconds>(now);
  const auto day = floor<days>(secs);
  const year_month_day date{day};
  const hh_mm_ss time{secs - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::vector<SaveBackup> list_save_backups(const fs::path& backups) {
  std::vector<SaveBackup> out;
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    std::string id = platform::path_text(path.filename());
    if (!is_backup_name(id) || !is_real_folder(path)) continue;
    SaveBackup backup;
    backup.id = std::move(id);
    backup.created = file_mtime_secs(path);
    // Files ending in .meta are copied into a backup but left out by list_save_files, so they
    // count in neither number.
    for (const auto& file : list_save_files(path)) {
      ++backup.files;
      backup.size += file.size;
    }
    out.push_back(std::move(backup));
  }
  // Stamps put the year first and pad each part, so text order is time order; within one second
  // "-2" sorts ahead of the plain id.
  std::sort(out.begin(), out.end(), [](const SaveBackup& a, const SaveBackup& b) { return a.id > b.id; });
  return out;
}

Result<fs::path> resolve_backup(const fs::path& play, std::string_view id) {
  if (!is_backup_name(id)) return fail("That is not a backup name.");
  fs::path folder = backups_folder(play) / std::string(id);
  if (!is_real_folder(folder)) return fail(fill("The backup {} does not exist.", {id}));
  return folder;
}

Result<std::string> write_save_backup(const fs::path& save, const fs::path& play, std::string_view suffix,
                                      std::chrono::system_clock::time_point now) {
  std::string base = backup_stamp(now);
  // The suffix must keep the id within what is_backup_name accepts, or the finished backup would
  // not be listed; with before-restore the id takes 30 of the 64 characters.
  if (!suffix.empty()) base += "-" + std::string(suffix);
  const fs::path backups = backups_folder(play);
  auto id = claim_backup_folder(backups, base);
  if (!id) return id;
  const fs::path incomplete = backups / (*id + std::string(kIncomplete));
  auto copied = copy_save_tree(save, incomplete);
  if (!copied) {
    (void)remove_save_tree(incomplete, Links::remove);
    return std::move(copied).take_error();
  }
  // Listed only from here on, and only whole.
  const fs::path folder = backups / *id;
  std::error_code ec;
  fs::rename(incomplete, folder, ec);
  if (ec) {
    (void)remove_save_tree(incomplete, Links::remove);
    return fail(fill("cannot rename {}: {}", {platform::path_text(incomplete), platform::error_text(ec)}));
  }
  return id;
}

Result<std::string> create_save_backup(const fs::path& save, const fs::path& play, std::string_view suffix,
                                       std::chrono::system_clock::time_point now) {
  // Only listed files count, so a folder with nothing but .meta files is refused here, though
  // write_save_backup would copy it.
  if (list_save_files(save).empty()) return fail("There are no saves to back up yet.");
  return write_save_backup(save, play, suffix, now);
}

}  // namespace tavo
