#include "play/settings_files.hpp"

#include <system_error>

#include "ini/write_target.hpp"
#include "main/format.hpp"
#include "main/system_helpers.hpp"

namespace tavo {

namespace fs = std::filesystem;

fs::path settings_lock_file(const fs::path& play) { return play / "work" / "settings.lock"; }

SetJournal settings_journal(const fs::path& play) { return {play / "work" / "settings-journal.json", play}; }

Result<SettingsWrite> SettingsWrite::begin(const fs::path& play) {
  std::error_code ec;
  fs::create_directories(play / "work", ec);
  const fs::path file = settings_lock_file(play);
  auto taken = platform::FileLock::take(file);
  platform::FileLock lock;
  if (taken) {
    // take only comes back unheld for something that is no lock file: no holder will let it go.
    if (!taken->held())
      return fail(fill("{} is in the way of the lock that keeps two launcher windows from writing the game's "
                       "settings at the same time. Remove it and try again.",
                       {platform::path_text(file)}));
    lock = std::move(*taken);
  }
  // Without a lock file (work/ cannot be written) there is no journal either: a set of several
  // files fails at its journal before its first rename.
  if (Status settled = settle_file_set(settings_journal(play)); !settled)
    return fail(fill("A save of the game's settings that was cut short cannot be put back yet, so nothing was "
                     "written: {} Close the game if it runs, and try again.",
                     {settled.error()}));
  return SettingsWrite(play, std::move(lock));
}

Status SettingsWrite::write(std::vector<FileWrite> files, const RenameFn& rename) const {
  // A link at any of the names stays a link: the file it leads to is written.
  if (Status linked = follow_links(files); !linked) return linked;
  return write_files_atomic(files, rename, settings_journal(play_));
}

void settle_settings_files(const fs::path& play) {
  const SetJournal journal = settings_journal(play);
  if (!exists_no_follow(journal.file)) return;
  auto lock = platform::FileLock::try_take(settings_lock_file(play));
  if (lock && !lock->held()) return;
  (void)settle_file_set(journal);
}

}  // namespace tavo
