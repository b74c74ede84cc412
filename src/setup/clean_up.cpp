/*
 * Finds data in the play, build and unpack folders that can be removed, sorts it into categories
 * with sizes, and deletes the categories asked for. The scan and the run both get their folders
 * from game_content_roots and their list from clean_categories, so a run works on a newly built
 * list and takes only category ids from its caller, never paths. Paths that a running job writes
 * to are left out of the list, while a blocked category is shown with its reason and not deleted.
 */
#include "setup/clean_up.hpp"

#include <algorithm>

#include "main/dispatcher.hpp"
#include "main/format.hpp"
#include "main/guards.hpp"
#include "main/layout.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"
#include "setup/game_files_plan.hpp"
#include "streamline/download_job.hpp"
#include "update/install_journal.hpp"
#include "update/update_lock.hpp"

namespace tavo::setup {
namespace {

// canonical needs the path to exist, so a missing or unreadable one gives nullopt. Callers decide
// what that means: game_content_roots drops the folder, nup_block goes on with the path as
// written.
std::optional<fs::path> resolved_form(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

// The lower case the name tests need: ASCII letters and the Kelvin sign, the one other
// character whose lower case is an ASCII letter (U+0130 lowers to "i" plus a combining mark,
// which no test can match).
std::string test_lower(std::string_view name) {
  constexpr std::string_view kKelvin = "\xE2\x84\xAA";
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    // The three bytes of the sign become one "k", so the result can be shorter than the name. Near
    // the end substr just gives fewer bytes, which cannot match.
    if (name.substr(i, kKelvin.size()) == kKelvin) {
      out.push_back('k');
      i += kKelvin.size();
    } else {
      char c = name[i++];
      // Bytes of other UTF-8 characters lie outside A to Z and pass unchanged: "A.PART" becomes
      // "a.part".
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  return out;
}

// The regular files directly in a folder whose lower-case name passes `test`.
template <class Test>
std::vector<fs::path> files_in(const fs::path& folder, Test test) {
  // A missing folder gives an empty list, and a listing that breaks off gives what was found until
  // then. The test sees the lowered name, but the path is returned in its real spelling.
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // The entry itself: a link is no file of ours, whatever it points to.
    if (!fs::is_regular_file(it->symlink_status(type_ec)) || type_ec) continue;
    if (test(test_lower(platform::path_text(it->path().filename())))) found.push_back(it->path());
  }
  return found;
}

void append(std::vector<fs::path>& to, std::vector<fs::path> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Blocks the unpack folder when game data in use lies inside it, as deleting it would take that
// data along. With unpack at D:/nup and a protected D:/nup/romfs the answer is the message. The
// protected folders are resolved, so the resolved unpack folder is compared as well as the one
// written in the config.
std::optional<std::string> nup_block(const ContentRoots& roots) {
  const fs::path resolved = resolved_form(roots.unpack).value_or(roots.unpack);
  for (const auto& kept : roots.protected_folders)
    if (lies_within(kept, resolved) || lies_within(kept, roots.unpack))
      return std::string(kGameDataInUse);
  return std::nullopt;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

}  // namespace

// `paths` is not sent: `path` is text for display, and a run finds the real paths again by id.
Json to_json(const CleanItem& item) {
  return Json{{"id", item.id},
              {"path", item.path},
              {"bytes", item.bytes},
              {"blocked", item.blocked ? Json(*item.blocked) : Json(nullptr)}};
}

Json to_json(const std::vector<CleanItem>& items) {
  Json list = Json::array();
  for (const auto& item : items) list.push_back(to_json(item));
  return list;
}

Result<ContentRoots> game_content_roots(const Site& site) {
  Config config = site.load_config();
  auto repo = require_repo(config.repo_dir, site.install);
  if (!repo) return std::move(repo).take_error();
  ContentRoots roots;
  roots.play = play_folder(config.game_dir, *repo, site.install);
  // Stays empty for a release install, and the build folders are then neither protected nor
  // cleaned.
  if (!site.install.release()) roots.build_root = *repo / "tavo" / "build" / "200";

  std::vector<fs::path> candidates = {roots.play / "romfs", roots.play / "dlc",
                                      roots.play / "exefs"};
  if (roots.build_root) {
    candidates.push_back(*roots.build_root / "game" / "romfs");
    candidates.push_back(*roots.build_root / "game" / "dlc");
  }
  // Without a plan the candidates above still count; the failure is not reported.
  if (auto plan = plan_game_files(config, site.install)) {
    candidates.push_back(plan->romfs);
    candidates.push_back(plan->exefs);
    if (plan->addon) candidates.push_back(*plan->addon);
  }
  // Resolving shows where the data really is: a play/romfs that links to D:/nup/romfs is protected
  // as D:/nup/romfs, and so blocks cleaning D:/nup. Folders that do not exist drop out.
  for (const auto& candidate : candidates)
    if (auto resolved = resolved_form(candidate))
      roots.protected_folders.push_back(std::move(*resolved));
  roots.unpack = unpack_folder(config, *repo, site.install);
  return roots;
}

std::vector<CleanItem> clean_categories(const ContentRoots& roots, const InUse& in_use) {
  const fs::path& p = roots.play;
  std::vector<CleanItem> items;
  // Filters the paths by `in_use` before the function of the same name sizes them. The call inside
  // needs the setup:: prefix, because the plain name means this lambda there.
  auto push_clean_item = [&in_use](std::vector<CleanItem>& to, std::string id, std::vector<fs::path> paths,
                                   std::optional<std::string> blocked = std::nullopt) {
    if (in_use) std::erase_if(paths, in_use);
    setup::push_clean_item(to, std::move(id), paths, std::move(blocked));
  };

  std::vector<fs::path> build = {p / "build" / "lift", p / "build" / "obj-zig",
                                 p / "build" / "obj"};
  if (roots.build_root) {
    build.push_back(*roots.build_root / "lift");
    build.push_back(*roots.build_root / "obj");
  }
  push_clean_item(items, "build", build);

  push_clean_item(items, "nup", {roots.unpack}, nup_block(roots));

  std::vector<fs::path> logs = {p / "work" / "logs", p / "user" / "log", p / "reports"};
  // The last dot decides, and it may not come first: "setup.log" is taken, "setup.log.txt" and a
  // file named just ".log" are not.
  append(logs, files_in(p / "setup", [](const std::string& name) {
           size_t dot = name.rfind('.');
           return dot != std::string::npos && dot != 0 &&
                  name.compare(dot, std::string::npos, ".log") == 0;
         }));
  append(logs, files_in(p, [](const std::string& name) {
           return name.ends_with(".dmp") || name == "pylk_fatal.txt" || name.starts_with("crash");
         }));
  push_clean_item(items, "logs", logs);

  // Zip files need a known prefix because the play folder itself is searched too: "zig-a.zip" is
  // taken, "mods.zip" stays. A ".part" file is taken under any name.
  auto download = [](const std::string& name) {
    return name.ends_with(".part") ||
           (name.ends_with(".zip") &&
            (name.starts_with("zig-") || name.starts_with("streamline-sdk")));
  };
  std::vector<fs::path> downloads = {p / "work" / ".vastel-download"};
  // While an install's journal is kept (its undo failed), update/old holds the earlier
  // version that the next start puts back: not rebuildable data.
  if (!exists_no_follow(p / "update" / update::kJournalName))
    downloads.insert(downloads.begin(), p / "update" / "old");
  for (const fs::path& folder : {p / "upscalers", p / "tools" / "build", p})
    append(downloads, files_in(folder, download));
  push_clean_item(items, "downloads", downloads);

  std::vector<fs::path> leftovers;
  {
    // Looks only at entries directly in account, files and folders alike, and a folder with such a
    // name goes whole. No account folder means no leftovers.
    std::error_code ec;
    fs::directory_iterator it(p / "save" / "account", ec), end;
    for (; !ec && it != end; it.increment(ec))
      if (platform::path_text(it->path().filename()).find(".work.") != std::string::npos)
        leftovers.push_back(it->path());
  }
  push_clean_item(items, "leftovers", leftovers);

  push_clean_item(items, "shaders", {p / "user" / "cache", p / "shader_cache"});
  return items;
}

// Adds a category only if at least one of its paths exists, so an empty one never shows. Two
// existing paths of 10 and 5 bytes give one item with 15 bytes and two lines in `path`.
void push_clean_item(std::vector<CleanItem>& items, std::string id,
                     const std::vector<fs::path>& paths, std::optional<std::string> blocked) {
  CleanItem item;
  item.id = std::move(id);
  item.blocked = std::move(blocked);
  std::vector<std::string> shown;
  for (const auto& path : paths) {
    // Looks at the name itself, so a link whose target is gone is still listed and can be removed.
    if (!exists_no_follow(path)) continue;
    item.paths.push_back(path);
    item.bytes += tree_size(path);
    shown.push_back(display_path(path));
  }
  if (item.paths.empty()) return;
  item.path = join_lines(shown);
  items.push_back(std::move(item));
}

// Adds up the regular files below a path, without entering links. A folder with a 100-byte file, a
// sub-folder holding 50 bytes and a link to a large file gives 150. What cannot be read adds
// nothing, so the total can be too low but is never an error.
uint64_t tree_size(const fs::path& path) {
  uint64_t total = 0;
  std::vector<fs::path> folders;
  auto count = [&](const fs::path& entry, fs::file_type type) {
    if (type == fs::file_type::symlink || type == fs::file_type::not_found ||
        type == fs::file_type::none)
      return;
    if (type == fs::file_type::directory) {
      // A reparse point can be reported as a directory; entering it would count data outside the
      // tree, or go round in a circle.
      if (!is_reparse_point(entry)) folders.push_back(entry);
      return;
    }
    if (type != fs::file_type::regular) return;
    std::error_code ec;
    uint64_t size = fs::file_size(entry, ec);
    if (!ec) total += size;
  };
  std::error_code ec;
  fs::file_status own = fs::symlink_status(path, ec);
  if (ec || is_reparse_point(path)) return 0;
  count(path, own.type());
  while (!folders.empty()) {
    // Taken off the list before the loop, since `count` adds sub-folders to `folders` while this
    // one is being read.
    fs::path folder = std::move(folders.back());
    folders.pop_back();
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      fs::file_status status = it->symlink_status(type_ec);
      if (!type_ec) count(it->path(), status.type());
    }
    ec.clear();
  }
  return total;
}

namespace {

// Answers whether a path is in use at the moment it is asked. The app is held by reference, so the
// function must not outlive it; site and play are copies. The update test runs only for paths
// inside the update folder.
InUse jobs_at_work(App& app, const Site& site, const fs::path& play) {
  return [&app, site, update = play / "update", play](const fs::path& path) {
    // Never from under a running upscaler download, nor a self-update: update/old is what its
    // undo puts back.
    return download_writes_into(app, site, path) ||
           (lies_within(path, update) && update::update_running_in(site, play));
  };
}

}  // namespace

// Needs no idle app, as it only reads. The run tests for that itself.
Result<std::vector<CleanItem>> clean_scan(App& app, const Site& site) {
  auto roots = game_content_roots(site);
  if (!roots) return std::move(roots).take_error();
  return clean_categories(*roots, jobs_at_work(app, site, roots->play));
}

// Goes on after a failure, so one locked file does not keep the rest from being removed. Ids that
// match no category are passed over, and an empty list frees 0 bytes.
Result<uint64_t> clean_run(App& app, const Site& site, const std::vector<std::string>& ids) {
  if (Status idle = ensure_not_busy(app); !idle) return std::move(idle).take_error();
  auto roots = game_content_roots(site);
  if (!roots) return std::move(roots).take_error();
  uint64_t freed = 0;
  std::vector<std::string> problems;
  for (const CleanItem& item : clean_categories(*roots, jobs_at_work(app, site, roots->play))) {
    if (std::find(ids.begin(), ids.end(), item.id) == ids.end()) continue;
    if (item.blocked) {
      problems.push_back(fill("{}: {}", {item.id, *item.blocked}));
      continue;
    }
    for (const fs::path& path : item.paths) {
      // Measured before the removal, as afterwards there is nothing left to measure. It counts
      // only when the whole path went.
      const uint64_t size = tree_size(path);
      if (Status removed = remove_path(path); removed)
        freed += size;
      else
        problems.push_back(fill("cannot remove {}: {}", {platform::path_text(path), removed.error()}));
    }
  }
  // One problem makes the whole answer a failure with one line for each problem. What was removed
  // stays removed, but its bytes are not reported.
  if (!problems.empty()) return fail(join_lines(problems));
  return freed;
}

void register_clean_commands(CommandTable& table) {
  table.add({"clean_scan", Runs::ui, [](App& app, const Args&) -> Result<Json> {
               auto items = clean_scan(app, Site::current());
               if (!items) return std::move(items).take_error();
               return to_json(*items);
             }});
  table.add({"clean_run", Runs::ui, [](App& app, const Args& args) -> Result<Json> {
               auto ids = args.texts("ids");
               if (!ids) return std::move(ids).take_error();
               auto freed = clean_run(app, Site::current(), *ids);
               if (!freed) return std::move(freed).take_error();
               return Json(*freed);
             }});
}

}  // namespace tavo::setup
