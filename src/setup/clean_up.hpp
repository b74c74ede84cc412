#pragma once
// Rebuildable data the user may delete: build output, the unpacked .nup, logs and crash dumps,
// downloaded archives, half-written saves and shader caches. A category holding the game data
// in use is blocked. Sizes and deletions never follow a link or enter another file system.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main/app.hpp"
#include "main/json.hpp"
#include "main/result.hpp"

namespace tavo {
class CommandTable;
struct Site;
}  // namespace tavo

namespace tavo::setup {

namespace fs = std::filesystem;

inline constexpr const char* kGameDataInUse = "the game's data is read from this folder";

struct CleanItem {
  std::string id;
  std::string path;  // the display forms of `paths`, one per line
  uint64_t bytes = 0;
  std::optional<std::string> blocked;
  std::vector<fs::path>
      paths;  // what a removal deletes: the paths as listed, never re-read from text
};

Json to_json(const CleanItem& item);
Json to_json(const std::vector<CleanItem>& items);

struct ContentRoots {
  fs::path play;
  fs::path unpack;
  std::optional<fs::path> build_root;       // <repo>/tavo/build/200, repository mode only
  std::vector<fs::path> protected_folders;  // canonical forms of the game data in use
};

// The settings and the install decide every folder; the repository's error is the only failure.
Result<ContentRoots> game_content_roots(const Site& site);
// Whether a job is writing at a path now: clean-up neither lists nor removes it then.
using InUse = std::function<bool(const fs::path&)>;
// The categories of what exists, without the paths in use.
std::vector<CleanItem> clean_categories(const ContentRoots& roots, const InUse& in_use = {});
// Adds the category when at least one of its paths exists (a dangling link counts).
void push_clean_item(std::vector<CleanItem>& items, std::string id,
                     const std::vector<fs::path>& paths,
                     std::optional<std::string> blocked = std::nullopt);
// Bytes below a path; a link or mount point counts 0 and is never entered.
uint64_t tree_size(const fs::path& path);

// Paths that a running upscaler download writes into, and the update folder while a self-update
// runs, of this launcher or another, are left out of the scan and alone by the run.
Result<std::vector<CleanItem>> clean_scan(App& app, const Site& site);
// Refused while the game or a build runs. Fails with every problem, one per line; what could be
// deleted stays deleted. What the scan leaves out is left alone.
Result<uint64_t> clean_run(App& app, const Site& site, const std::vector<std::string>& ids);

void register_clean_commands(CommandTable& table);

}  // namespace tavo::setup
