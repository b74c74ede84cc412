#pragma once
// Whether a chosen folder holds usable game files, and which of its roots to use: the folder
// itself, each update folder (newest first), the base folder. Every call reads the file system
// again; nothing is cached.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/json.hpp"
#include "main/result.hpp"

namespace tavo {
class CommandTable;
struct Site;
}  // namespace tavo

namespace tavo::setup {

namespace fs = std::filesystem;

// One usable line of <repo>/tavo/supported_builds.txt.
struct SupportedBuild {
  std::string build_id;  // 40 hexadecimal digits, upper-cased
  std::string label;     // may be empty
};

// The lines of the file's text; malformed lines are skipped without a word.
std::vector<SupportedBuild> parse_supported_builds(std::string_view text);
// A missing, unreadable or non-UTF-8 file gives an empty list.
std::vector<SupportedBuild> read_supported_builds(const fs::path& repo);

// The seven code modules, in the order they are checked.
inline constexpr std::string_view kCodeModules[] = {"main",    "sdk",     "subsdk0", "subsdk1",
                                                    "subsdk2", "subsdk3", "rtld"};

// The first `size` bytes of a code module: none when the file cannot be read, is shorter or
// does not begin with the magic "NSO0" of a decrypted module.
std::optional<std::string> read_module_header(const fs::path& module, size_t size);

// The build id of a code module: 40 upper-case hexadecimal digits from its 84-byte header;
// none when the file cannot be read, is shorter or is not a decrypted module.
std::optional<std::string> read_module_build_id(const fs::path& module);

struct DumpCheck {
  std::string label;
  bool ok = false;
};

struct DumpCandidate {
  std::string kind;     // "folder", "update" or "base"
  std::string version;  // the update folder's name; empty otherwise
  std::string path;     // display texts of the root and its two folders
  std::string exefs;
  std::string romfs;
  bool ok = false;
  std::vector<DumpCheck> checks;

  // The folders the checks examined, in the platform's own form: what callers open, so that
  // a name the display text cannot carry still reaches the same folder.
  fs::path root_dir;
  fs::path exefs_dir;
  fs::path romfs_dir;
};

struct DumpScan {
  std::string path;  // the trimmed folder, for display
  bool exists = false;
  std::vector<std::string> errors;  // empty when a root was chosen, else one message
  std::vector<DumpCandidate> candidates;
  std::optional<DumpCandidate> chosen;
  std::optional<std::string> dlc_dir;
  std::vector<std::string> dlc;  // add-on folder names, upper-cased, ascending

  std::optional<fs::path> dlc_folder;  // dlc_dir in the platform's own form
};

Json to_json(const DumpCheck& check);
Json to_json(const DumpCandidate& candidate);
Json to_json(const DumpScan& scan);

DumpCandidate check_dump_candidate(std::string_view kind, std::string_view version,
                                   const fs::path& root,
                                   const std::vector<SupportedBuild>& supported);
// Never fails: every problem is a message inside the result.
DumpScan scan_dump_folder(std::string_view folder, const std::vector<SupportedBuild>& supported);

// The order of update folders: numbers first, the larger first; then other names in
// descending byte order.
bool compare_update_folders(std::string_view a, std::string_view b);

// One entry of a folder listing that counts.
struct Subfolder {
  std::string name;  // as text, invalid characters replaced
  fs::path path;
};
// Advance `it` to the next sub-folder (links followed; unreadable entries skipped) and
// yield it; none at the end. A default-constructed iterator is the end.
std::optional<Subfolder> next_subfolder_name(fs::directory_iterator& it);
// The same, yielding only add-on folders (16 hexadecimal digits holding romfs/, directly or
// under a numbered sub-folder), their names upper-cased.
std::optional<Subfolder> next_dlc_folder(fs::directory_iterator& it);

// The two commands over a given site.
Result<DumpScan> validate_dump(const Site& site, std::string_view path);
Result<DumpScan> save_dump(const Site& site, std::string_view path);

void register_dump_commands(CommandTable& table);

}  // namespace tavo::setup
