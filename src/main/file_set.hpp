#pragma once
// Writing whole files through a temporary file beside each and a rename, so no target is ever
// half-written; and writing several as one set, which a failure or a kill never leaves half
// applied.
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "main/result.hpp"

namespace tavo {

namespace fs = std::filesystem;

// One file of a write_files_atomic batch.
struct FileWrite {
  fs::path target;
  std::string bytes;
};

using RenameFn = std::function<std::error_code(const fs::path& from, const fs::path& to)>;

// Where a set records itself while its renames run, and the folder that the record's paths are
// written relative to when they lie inside it.
struct SetJournal {
  fs::path file;
  fs::path base;
};

// Writes several whole files, so that a failure changes none of them. Each temporary file
// ("<target>.<16 hex digits>.tmp", new for every write) is written and flushed to disk first;
// the old content of every target but the last is kept beside it ("<target>.<16 hex
// digits>.kept", a copy, which stays removable while another program holds the old file open; a
// link at the name is kept as that link); only then is each renamed over its target, in the order
// given, and each folder flushed. A rename that fails puts back the files renamed before it (a
// new one is removed again), removes the temporaries and answers "cannot replace {}: {}"; when a
// file cannot be put back, the answer says so and where its old content is. Temporaries that
// killed writes left are removed once they are a minute old; kept copies never are. `rename` is
// the system's unless a test gives another.
Status write_files_atomic(const std::vector<FileWrite>& files);
Status write_files_atomic(const std::vector<FileWrite>& files, const RenameFn& rename);
// The same, recording a set of two or more in `journal` (written whole, through
// write_file_atomic) before the first copy is made, and removing it once the set is whole. When
// a file cannot be put back, the journal, its copy and the temporaries not yet renamed stay, and
// the next settle_file_set puts the set back. The caller makes sure that no other writer of the
// same set runs meanwhile.
Status write_files_atomic(const std::vector<FileWrite>& files, const RenameFn& rename, const SetJournal& journal);

// What a write cut short left, put back whole: when some temporary is still there, every file
// whose temporary is gone gets its kept copy back, last first, and a new one is removed while it
// is still the file the write made and lies in `journal.base`; a set whose temporaries are all
// gone was renamed whole and stands. Then the temporaries, copies and journal
// go. No journal is one look-up and nothing to do; a file at the journal's name that is no journal
// records nothing and is removed. Fails with sentences when the journal cannot be read or a file
// cannot be put back; the journal then stays for the next try. The caller makes sure that the
// set's writer is not alive.
Status settle_file_set(const SetJournal& journal);
Status settle_file_set(const SetJournal& journal, const RenameFn& rename);

// Removes the temporaries that writes of `target` left behind once they are a minute old, as each
// such write does first. For files that may not be written again soon.
void remove_stale_temporaries(const fs::path& target);

}  // namespace tavo
