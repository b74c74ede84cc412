/*
 * Replaces the launcher's files with those of an unpacked package, using renames that can be
 * reversed. It lists the package, works out which installed files the new version no longer has,
 * and writes all planned moves to a journal before making the first one. Then the stale files go
 * to the old folder, and each package file takes its place after the file it replaces has gone
 * there too. Deleting the journal completes the install; a failure between writing and deleting it
 * leads to undo_install with the same journal.
 */
#include "update/update_install.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"
#include "update/install_journal.hpp"

namespace tavo::update {
namespace {

// Top-level folders of the play folder (the launcher's own folder unless the user chose
// another), written by the build engine and the game.
const std::set<std::string> kPlayData = {"build", "dlc",  "exefs",  "mods",  "nup_dump",    "romfs",     "save",
                                         "save-backups", "setup", "shader_cache", "upscalers", "user", "work"};

// The status is taken without following links, and reparse points such as Windows junctions are
// excluded too, so neither the sweep nor the listing walks out of its tree. An unreadable path
// counts as no folder.
bool real_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec)) && !platform::is_reparse_point(path);
}

// Lower case, because Windows treats "Update" and "update" as the same folder.
std::string component_text(const fs::path& part) { return ascii_lower(platform::path_text(part)); }

bool first_component_is(const fs::path& relative, std::string_view name) {
  return !relative.empty() && component_text(*relative.begin()) == name;
}

// The relative paths below the package's top-level folders (all but locales) that the package
// does not have, in the order of those folders' names.
Result<std::vector<fs::path>> stale_files(const fs::path& install, const fs::path& root,
                                          const std::set<fs::path>& in_package) {
  // Only folders that the package ships are swept. If it has bin/a.dll and the launcher's folder
  // has bin/a.dll and bin/b.dll, then bin/b.dll is stale; files lying directly in the launcher's
  // folder are not considered.
  std::vector<fs::path> folders;
  std::error_code ec;
  fs::directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec))
    if (real_folder(it->path()) && component_text(it->path().filename()) != "locales")
      folders.push_back(it->path().filename());
  // An error while stepping ends the loop as well, so it is tested here, before an incomplete
  // folder list is used.
  if (ec) return fail(platform::error_text(ec));
  std::sort(folders.begin(), folders.end());
  std::vector<fs::path> stale;
  for (const fs::path& folder : folders) {
    // A link in the launcher's folder leads elsewhere: what lies there is not the install's.
    if (!real_folder(install / folder)) continue;
    for (const fs::path& file : list_files_recursive(install / folder)) {
      fs::path relative = folder / file;
      if (!in_package.contains(relative) && !kept_from_sweep(relative)) stale.push_back(std::move(relative));
    }
  }
  return stale;
}

fs::path relative_to(const fs::path& path, const fs::path& base) {
  // The result is empty when no relative path exists, for instance between two Windows drives. The
  // full path is then recorded, and undo_install can join it as it is.
  fs::path relative = path.lexically_relative(base);
  return relative.empty() ? path : relative;
}

}  // namespace

std::vector<fs::path> list_files_recursive(const fs::path& root) {
  std::vector<fs::path> files;
  // The empty path stands for the root itself. Links are listed like files and not entered, and
  // folders give no entry of their own, so an empty one leaves no trace in the list.
  std::vector<fs::path> stack{fs::path()};
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? root : root / folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      fs::path relative = folder / it->path().filename();
      if (real_folder(it->path()))
        stack.push_back(std::move(relative));
      else
        files.push_back(std::move(relative));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The file keeps its relative path below the old folder, which is where undo_install looks for it.
Status move_aside(const fs::path& install, const fs::path& old, const fs::path& relative) {
  const fs::path source = install / relative;
  const fs::path target = old / relative;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(fill("cannot create {}: {}", {platform::path_text(target.parent_path()), platform::error_text(ec)}));
  ec = rename_with_retry(source, target);
  if (ec)
    return fail(fill("cannot move {} aside (is the game or another program using it?): {}",
                     {platform::path_text(source), platform::error_text(ec)}));
  return {};
}

// Names what the sweep must leave alone. "tools/build/x" and "zq4/__pycache__/a.pyc" are kept,
// while "tools/gen.py" is not and is moved aside when the package lacks it. The empty path is
// answered first because it has no first component to read.
bool kept_from_sweep(const fs::path& relative) {
  if (relative.empty()) return false;
  const std::string first = component_text(*relative.begin());
  if (first == "update" || kPlayData.contains(first)) return true;
  auto second = std::next(relative.begin());
  if (first == "tools" && second != relative.end() && component_text(*second) == "build") return true;
  for (const fs::path& part : relative)
    if (component_text(part) == "__pycache__") return true;
  return false;
}

// The journal lies beside the old folder, not in it, because apply_update clears that folder
// before each install.
fs::path journal_path_for(const fs::path& old) { return old.parent_path() / kJournalName; }

Status apply_update(const fs::path& install, const fs::path& root, const fs::path& old, const InstallProbe& probe) {
  const fs::path journal_file = journal_path_for(old);
  // A file that is no journal records no install; the new journal is written over it.
  if (auto earlier = read_journal_file(journal_file); !earlier || *earlier)
    return fail("An earlier update was not undone completely. Start the launcher again, so that it puts the earlier version back.");
  std::error_code ec;
  // This may run only after the journal check above: while an install is not fully undone, the old
  // folder can hold the sole copies of the earlier files.
  if (exists_no_follow(old)) {
    Status cleared = platform::remove_tree(old);
    if (!cleared)
      return fail(fill("cannot clear {} (close any program using it): {}", {platform::path_text(old), cleared.error()}));
  }
  fs::create_directories(old, ec);
  if (ec) return fail(fill("cannot create {}: {}", {platform::path_text(old), platform::error_text(ec)}));

  const std::vector<fs::path> files = list_files_recursive(root);
  // The update folder holds this install's own undo store and journal.
  for (const fs::path& file : files)
    if (first_component_is(file, "update")) return fail("The package does not have the expected layout.");
  auto stale = stale_files(install, root, std::set<fs::path>(files.begin(), files.end()));
  if (!stale) return std::move(stale).take_error();

  InstallJournal journal;
  journal.root = relative_to(root, install);
  journal.old = relative_to(old, install);
  journal.stale = std::move(*stale);
  for (const fs::path& file : files) {
    // This is recorded before anything moves. Later the undo could not tell a replaced file from a
    // new one by the target alone.
    const bool existed = exists_no_follow(install / file);
    // A language pack already there is the user's and stays.
    if (existed && first_component_is(file, "locales")) continue;
    journal.files.push_back({file, existed});
  }
  auto text = journal_text(journal);
  if (!text) return std::move(text).take_error();
  // The journal must be on disk before the first move, otherwise a crash would leave moved files
  // that nothing records.
  if (Status written = write_file_atomic(journal_file, *text); !written) return written;
  // The probe runs once after the journal is written and once after each completed move. One stale
  // file and one replaced file give four calls: journal, stale file aside, old file aside, new
  // file placed.
  auto step = [&probe] {
    if (probe) probe();
  };
  step();

  std::optional<std::string> failure;
  for (const fs::path& path : journal.stale) {
    if (Status moved = move_aside(install, old, path); !moved) {
      failure = moved.error();
      break;
    }
    step();
  }
  // A failure among the stale files skips this loop entirely and goes on to the undo.
  for (size_t i = 0; !failure && i < journal.files.size(); ++i) {
    const JournalFile& file = journal.files[i];
    const fs::path target = install / file.path;
    // The earlier file has to leave first, both to free the name and to be there for the undo.
    if (file.existed) {
      if (Status moved = move_aside(install, old, file.path); !moved) {
        failure = moved.error();
        break;
      }
      step();
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      failure = fill("cannot create {}: {}", {platform::path_text(target.parent_path()), platform::error_text(ec)});
      break;
    }
    ec = rename_with_retry(root / file.path, target);
    if (ec) {
      failure = fill("cannot put {} in place: {}", {platform::path_text(target), platform::error_text(ec)});
      break;
    }
    step();
  }
  if (!failure) {
    // A journal left behind would make the next start roll back a finished install, so failing to
    // delete it counts as a failed install and is undone now.
    fs::remove(journal_file, ec);
    if (!ec) return {};
    failure = fill("cannot delete {}: {}", {platform::path_text(journal_file), platform::error_text(ec)});
  }

  const std::vector<std::string> undo_failures = undo_install(install, journal);
  if (undo_failures.empty()) {
    fs::remove(journal_file, ec);  // should this fail, the next start finds nothing left to undo
    return fail(*failure + " Nothing was changed.");
  }
  // Here the journal stays on purpose. The next start repeats the undo from it, and until that
  // succeeds apply_update refuses to begin and so does not clear the old folder.
  return fail(fill("{} The earlier version could not be put back completely ({}). Its files are kept in {}, and the "
                   "launcher puts them back when it starts next.",
                   {*failure, undo_failures.front(), platform::path_text(old)}));
}

}  // namespace tavo::update
