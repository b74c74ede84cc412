/*
 * Turns an install journal into JSON and back, and uses it to reverse the install it describes.
 * The same undo serves an install that fails while running and one found half done at the next
 * start. The journal does not say how far the install came: the undo judges each file by where it
 * lies now, in the package, in the launcher's folder or in the old folder, which is what makes it
 * repeatable. The rollback deletes the journal of an install only after the undo has reported no
 * failure.
 */
#include "update/install_journal.hpp"

#include "main/format.hpp"
#include "main/json.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"
#include "update/update_install.hpp"

namespace tavo::update {
namespace {

// A journal names every file of a package once: far less than this.
constexpr uint64_t kJournalLimit = 64 << 20;

// The journal text is made before the first file moves, so a name that cannot be written as UTF-8
// stops the install while the launcher's files are still untouched.
Result<std::string> path_field(const fs::path& path) {
  auto text = path_to_utf8(path);
  if (!text) return fail(fill("The name {} cannot be recorded for the undo, so nothing was installed.",
                              {platform::path_text(path)}));
  return *text;
}

// An empty path is refused because joined to the launcher's folder it would name that folder
// itself.
std::optional<fs::path> read_path(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  fs::path path = path_from_utf8(value.get_ref<const std::string&>());
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace

Result<std::string> journal_text(const InstallJournal& journal) {
  Json out = Json::object();
  for (auto [key, path] : {std::pair{"root", &journal.root}, std::pair{"old", &journal.old}}) {
    auto text = path_field(*path);
    if (!text) return std::move(text).take_error();
    out[key] = std::move(*text);
  }
  Json stale = Json::array();
  for (const auto& path : journal.stale) {
    auto text = path_field(path);
    if (!text) return std::move(text).take_error();
    stale.push_back(std::move(*text));
  }
  Json files = Json::array();
  for (const auto& file : journal.files) {
    auto text = path_field(file.path);
    if (!text) return std::move(text).take_error();
    files.push_back(Json{{"path", std::move(*text)}, {"existed", file.existed}});
  }
  out["stale"] = std::move(stale);
  out["files"] = std::move(files);
  return compact(out);
}

std::optional<InstallJournal> parse_journal(std::string_view text) {
  // With exceptions switched off, broken text parses to a discarded value, which is not an object
  // either, so the next test covers both cases.
  Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  InstallJournal journal;
  auto root = doc.find("root");
  auto old = doc.find("old");
  auto stale = doc.find("stale");
  auto files = doc.find("files");
  if (root == doc.end() || old == doc.end() || stale == doc.end() || files == doc.end()) return std::nullopt;
  auto root_path = read_path(*root);
  auto old_path = read_path(*old);
  if (!root_path || !old_path || !stale->is_array() || !files->is_array()) return std::nullopt;
  journal.root = *root_path;
  journal.old = *old_path;
  // One unusable entry, here or among the files, rejects the whole journal, so that no undo works
  // from a partial list.
  for (const Json& item : *stale) {
    auto path = read_path(item);
    if (!path) return std::nullopt;
    journal.stale.push_back(std::move(*path));
  }
  for (const Json& item : *files) {
    if (!item.is_object()) return std::nullopt;
    auto path_member = item.find("path");
    auto existed = item.find("existed");
    if (path_member == item.end() || existed == item.end() || !existed->is_boolean()) return std::nullopt;
    auto path = read_path(*path_member);
    if (!path) return std::nullopt;
    journal.files.push_back({std::move(*path), existed->get<bool>()});
  }
  return journal;
}

Result<std::optional<InstallJournal>> read_journal_file(const fs::path& file) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(file, ec);
  // The missing file is tested before the error code, because the library may set the code for a
  // missing file too, and that case is no failure.
  if (status.type() == fs::file_type::not_found) return std::optional<InstallJournal>();
  if (ec) return fail(platform::error_text(ec));
  if (!fs::is_regular_file(status)) return std::optional<InstallJournal>();
  const uintmax_t size = fs::file_size(file, ec);
  if (ec) return fail(platform::error_text(ec));
  if (size > kJournalLimit) return std::optional<InstallJournal>();
  auto text = read_regular_file(file, kJournalLimit);
  if (!text) return std::move(text).take_error();
  return parse_journal(*text);
}

std::vector<std::string> undo_install(const fs::path& install, const InstallJournal& journal) {
  // Joining an absolute path yields that path unchanged, so a package root or old folder recorded
  // in full works here as well.
  const fs::path root = install / journal.root;
  const fs::path old = install / journal.old;
  std::vector<std::string> failures;
  auto bring_back = [&](const fs::path& relative) {
    const fs::path aside = old / relative;
    const fs::path target = install / relative;
    // Nothing in the old folder means the file was not moved or is already back. An occupied
    // target is left alone, since the rename could overwrite it.
    if (!exists_no_follow(aside) || exists_no_follow(target)) return;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    ec = rename_with_retry(aside, target);
    if (ec) failures.push_back(fill("cannot move {} back: {}", {platform::path_text(target), platform::error_text(ec)}));
  };
  for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it) {
    const fs::path target = install / it->path;
    // Take a file that existed before. Stopped after the move aside, the package still has its
    // copy, so it does not count as placed and the old one simply returns. Stopped after placing,
    // the package lacks it and both target and old copy exist, so the target is deleted first. On
    // a second run the old copy is gone, and the restored target is kept.
    const bool placed = !exists_no_follow(root / it->path) && exists_no_follow(target);
    if (placed && (!it->existed || exists_no_follow(old / it->path))) {
      std::error_code ec;
      fs::remove(target, ec);
      if (ec) {
        failures.push_back(fill("cannot delete {}: {}", {platform::path_text(target), platform::error_text(ec)}));
        // While the package's file still occupies the target, the earlier one cannot return; it
        // stays in the old folder for another attempt.
        continue;
      }
    }
    bring_back(it->path);
  }
  for (auto it = journal.stale.rbegin(); it != journal.stale.rend(); ++it) bring_back(*it);
  return failures;
}

bool roll_back_interrupted_install(const fs::path& install, const fs::path& journal_file) {
  std::error_code ec;
  auto journal = read_journal_file(journal_file);
  // A journal that cannot be read says nothing about what moved: leave everything as it is.
  if (!journal) return false;
  if (!*journal) {
    // A file that is no journal (an earlier version stored a release's archive under the name
    // the release gave) would only stop every later update.
    if (fs::is_regular_file(fs::symlink_status(journal_file, ec))) fs::remove(journal_file, ec);
    return true;
  }
  // After an incomplete undo the journal stays, so that the next start can try the rest again.
  if (!undo_install(install, **journal).empty()) return false;
  fs::remove(journal_file, ec);
  return !ec;
}

}  // namespace tavo::update
