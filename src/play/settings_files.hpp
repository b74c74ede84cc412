#pragma once
// The play folder's settings files, drav.ini, controls.ini and the mod state files in mods/,
// which the settings page, Play and the mods page write, sometimes several at once. Every write
// of them holds one lock, <play>/work/settings.lock, so two launcher windows on one play folder
// take turns; a write of several records itself in <play>/work/settings-journal.json before its
// first rename. A set that a kill cut short is put back whole by the next write or read of these
// files, and never while its writer is alive: that one holds the lock until its set is whole.
#include <filesystem>
#include <vector>

#include "main/file_set.hpp"
#include "main/result.hpp"
#include "platform/platform.hpp"

namespace tavo {

// The lock and the journal of a play folder.
std::filesystem::path settings_lock_file(const std::filesystem::path& play);
SetJournal settings_journal(const std::filesystem::path& play);

// Held from before a command reads the files it changes until it has written them, so no other
// launcher's write comes in between.
class SettingsWrite {
 public:
  // Waits while another launcher writes these files, then puts back a set that a killed write
  // left. Refused with a sentence when that set cannot be put back whole yet, or when something
  // at the lock's name cannot be opened as a lock. A lock file that cannot be made is one no
  // other launcher holds either: the write goes on without it.
  static Result<SettingsWrite> begin(const std::filesystem::path& play);

  // Writes the files as one set, each through a link at its name (ini/write_target.*).
  Status write(std::vector<FileWrite> files, const RenameFn& rename = platform::rename_path) const;

 private:
  SettingsWrite(std::filesystem::path play, platform::FileLock lock) : play_(std::move(play)), lock_(std::move(lock)) {}
  std::filesystem::path play_;
  platform::FileLock lock_;
};

// Before these files are read: puts back a set that a killed write left half done, unless a
// writer that is alive holds the lock (this launcher's or another's). Without a journal this is
// one look-up. A set that cannot be put back yet is left for the next try; the read goes on.
void settle_settings_files(const std::filesystem::path& play);

}  // namespace tavo
