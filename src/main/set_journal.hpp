#pragma once
// The record a write of several files keeps while its renames run: for each target, in the
// order of the renames, its temporary file and what stood at its name. The record is written
// whole before the first rename and removed once the set is whole again, so which renames
// happened is told by which temporaries are gone.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/result.hpp"
#include "platform/platform.hpp"

namespace tavo {

namespace fs = std::filesystem;

// One file of a set. `kept` is the copy of the old content, made for every target but the last
// that stood there (the last rename is the set's end: nothing can fail after it). For a target
// that is new, `made` is what its temporary file is on its volume: putting it back removes the
// target only while it is still that file, never one that another program put there since, nor
// one that a journal planted by someone else names.
struct SetFile {
  fs::path target;
  fs::path temporary;
  bool existed = false;
  std::optional<fs::path> kept;
  std::optional<platform::FileId> made;

  bool operator==(const SetFile&) const = default;
};

// How the names beside a target end: its temporary file's and its kept copy's. A kept copy is
// never named like a temporary, so no sweep of stale temporaries removes it.
inline constexpr std::string_view kTemporaryEnding = ".tmp";
inline constexpr std::string_view kKeptEnding = ".kept";

// "<target>.<suffix><ending>", beside the target.
fs::path suffixed_name(const fs::path& target, std::string_view suffix, std::string_view ending);
// Whether the file name `entry` is "<target name>.<16 lower-case hex digits><ending>".
bool is_suffixed_name(std::string_view entry, std::string_view target_name, std::string_view ending);
// Sixteen random lower-case hex digits.
std::string random_suffix();

// JSON text. A path inside `base` is recorded relative to it, so a play folder whose own name is
// not valid Unicode still has a journal; a path that is not valid Unicode elsewhere fails with a
// sentence (it could not be read back).
Result<std::string> set_journal_text(const std::vector<SetFile>& files, const fs::path& base);

// The set, or none when the text is no journal: not JSON, a member missing or of another type, no
// file at all, a new file without what it is, or a temporary or kept copy that is not a name the
// writer makes beside its target.
std::optional<std::vector<SetFile>> parse_set_journal(std::string_view text, const fs::path& base);

}  // namespace tavo
