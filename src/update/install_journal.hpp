#pragma once
// The record an install writes before it moves the first file: where the package lies, where
// replaced files go, and every path it is about to move. With it, what an install moved is put
// back after a failure, and after a crash or a kill at the next start.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "main/result.hpp"

namespace tavo::update {

namespace fs = std::filesystem;

inline constexpr const char* kJournalName = "install-journal.json";

struct JournalFile {
  fs::path path;         // relative to the package root and to the launcher's folder
  bool existed = false;  // a file stood there before the install
};

struct InstallJournal {
  // The package root and the folder that replaced and stale files go to, relative to the
  // launcher's folder where they lie inside it.
  fs::path root;
  fs::path old;
  std::vector<fs::path> stale;     // in the order they are moved aside
  std::vector<JournalFile> files;  // in the order they are put in place
};

// JSON text; fails when a path is not valid Unicode (it could not be read back).
Result<std::string> journal_text(const InstallJournal& journal);
std::optional<InstallJournal> parse_journal(std::string_view text);

// What stands at the journal's name: an install's journal, or none (nothing there, or something
// that is no journal: the journal is always written whole, so a file that does not parse as one
// records no install). Fails with the system's text when it cannot be read.
Result<std::optional<InstallJournal>> read_journal_file(const fs::path& file);

// Puts back what the journal's install moved, last move first. The package's file counts as
// placed when it has left the package root and stands in the launcher's folder; such a file is
// deleted, and the earlier file comes back from the old folder. A placed file whose earlier one
// is no longer there is kept, so a file is never lost. Answers the failures, empty when
// everything is back. Running it again after a failure or a crash is harmless.
std::vector<std::string> undo_install(const fs::path& install, const InstallJournal& journal);

// At start: when the journal file is there, rolls its install back and removes it. True when no
// install is left half done (no journal, a file that is no journal, which is removed, or one
// fully rolled back); false when the journal cannot be read or something could not be put back,
// and then the journal, the old folder and the package stay.
bool roll_back_interrupted_install(const fs::path& install, const fs::path& journal_file);

}  // namespace tavo::update
