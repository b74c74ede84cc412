/*
 * Collects loose .sav files below a folder and copies them side by side into one user folder of
 * the game's account folder. import_saves checks the path, gets the play folder from
 * plan_game_files, lets import_target choose the user folder and leaves the walk to
 * copy_save_files. That walk reports through a Tally, from which import_saves builds either the
 * success sentence or the error.
 */
#include "play/save_import.hpp"

#include <filesystem>
#include <utility>
#include <vector>

#include "main/format.hpp"
#include "main/layout.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"
#include "play/save_copy.hpp"
#include "setup/game_files_plan.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// Sub-folders entered below the source: files down to four levels are found.
constexpr int kImportDepth = 4;

// The first user folder in the account folder (links followed), else the default user's.
fs::path import_target(const fs::path& account) {
  // A missing or unreadable account folder sets `ec`, so the loop is skipped and the default
  // user's path comes back; that folder need not exist yet.
  std::error_code ec;
  fs::directory_iterator it(account, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code dir_ec;
    if (it->is_directory(dir_ec)) return it->path();
  }
  return account / std::string(kDefaultSaveUser);
}

struct Tally {
  uint64_t found = 0;
  uint64_t copied = 0;
  std::string first_error;
};

Tally copy_save_files(const fs::path& source, const fs::path& target) {
  Tally tally;
  std::vector<std::pair<fs::path, int>> pending{{source, 0}};
  while (!pending.empty()) {
    auto [folder, depth] = std::move(pending.back());
    pending.pop_back();
    // Belongs to this folder alone: one that cannot be read ends its own listing, and the folders
    // still pending are walked as usual.
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::error_code kind_ec;
      if (it->is_directory(kind_ec)) {
        // The source has depth 0, so a/b/c/d/x.sav is found (d has depth 4), but a folder e inside
        // d is not entered. The limit also ends a walk through links that lead back to a parent.
        if (depth < kImportDepth) pending.emplace_back(it->path(), depth + 1);
        continue;
      }
      const fs::path name = it->path().filename();
      if (!it->is_regular_file(kind_ec) || !is_save_file_name(platform::path_text(name))) continue;
      ++tally.found;
      // The sub-folder is dropped here: a/slot1.sav goes to slot1.sav directly in the target.
      Status copied = copy_save_file(it->path(), target / name);
      if (copied)
        ++tally.copied;
      else if (tally.first_error.empty())
        tally.first_error = fill("cannot copy {}: {}", {platform::path_text(it->path()), copied.error()});
    }
  }
  return tally;
}

}  // namespace

// Looks at the last dot only: "slot.SAV" and ".sav" pass, "slot.sav.bak" and a plain "sav" do not.
// Whether the entry is a regular file is tested by copy_save_files.
bool is_save_file_name(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && equals_ignoring_ascii_case(name.substr(dot + 1), "sav");
}

Result<std::string> import_saves(const Site& site, std::string_view path) {
  if (Status clean = check_path_text(trim_white(path)); !clean) return std::move(clean).take_error();
  auto plan = plan_game_files(site.load_config(), site.install);
  if (!plan) return std::move(plan).take_error();
  const std::string trimmed(trim_white(path));
  const fs::path source = path_from_utf8(trimmed);
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return fail(fill("{} is not a folder", {trimmed}));

  const fs::path account = plan->play / "save" / "account";
  const fs::path target = import_target(account);
  fs::create_directories(target, ec);
  if (ec) return fail(fill("cannot create {}: {}", {platform::path_text(target), platform::error_text(ec)}));

  const Tally tally = copy_save_files(source, target);
  if (tally.found == 0) return fail(fill("no .sav files under {}", {trimmed}));
  // Files found but none in place is no import, however the count would read.
  if (tally.copied == 0)
    return fail(fill("none of the {} save file(s) under {} could be copied: {}",
                     {std::to_string(tally.found), trimmed, tally.first_error}));
  // A partial copy counts as success: 3 found and 2 copied reads "2 of 3".
  return fill("{} of {} save file(s) copied into {} (restart the game to see them)",
              {std::to_string(tally.copied), std::to_string(tally.found), display_path(account)});
}

}  // namespace tavo
