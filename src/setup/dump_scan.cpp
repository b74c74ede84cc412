/*
 * Decides whether a folder the user names holds game files that can be used, and which root inside
 * it to take. Candidate roots are collected in order of preference, each with a list of labelled
 * checks, and the first whose checks all pass is chosen. Problems with the folder are written into
 * the scan, so a scan without a usable root is still a value; saving is the step that turns it
 * into a failure and leaves the settings alone. Both commands read the supported builds from the
 * repository first, then run the same scan and answer with it as JSON.
 */
#include "setup/dump_scan.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <iterator>

#include "main/dispatcher.hpp"
#include "main/layout.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"

namespace tavo::setup {
namespace {

constexpr std::string_view kNoFolder = "No folder chosen yet.";
constexpr std::string_view kNoSuchFolder = "That folder does not exist or cannot be read.";
constexpr std::string_view kNoRoot =
    "This folder has no exefs/ folder, and no base/ or updates/ folder holding one. Pick the "
    "folder of "
    "your dump that contains exefs/ and romfs/.";
constexpr std::string_view kWrongVersion =
    "These game files are a different version from the one this recomp supports. Dump the "
    "supported "
    "update.";
constexpr std::string_view kNotUsable =
    "No usable game files found. The folder needs exefs/ (main, sdk, subsdk0, subsdk1, subsdk2, "
    "rtld, "
    "decrypted) and romfs/.";
// Doubles as a marker: scan_dump_folder recognises a failed version check by this prefix, so the
// label made by version_label has to go on starting with it.
constexpr std::string_view kVersionLabel = "supported version";

// The module header: magic at 0, build id at 0x40..0x53.
constexpr size_t kHeaderSize = 84;
// The header ends exactly where the id does: 0x40 is 64, and 64 + 20 = 84, so a shorter module
// holds no complete id.
constexpr size_t kBuildIdOffset = 0x40;
constexpr size_t kBuildIdSize = 20;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_hex);
}

// Changes only a to z, whatever the locale, so ids and folder names can be compared byte by byte
// afterwards.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::optional<uint64_t> update_number(std::string_view name) { return parse_decimal_u64(name); }

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

// A numbered sub-folder of an add-on folder that holds the add-on's romfs.
bool holds_numbered_romfs(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be listed does not throw; it simply does not count as an add-on.
  if (ec) return false;
  while (auto sub = next_subfolder_name(it)) {
    const std::string& name = sub->name;
    // all_of is true for an empty range, so an empty name has to be ruled out separately.
    bool digits = !name.empty() && std::all_of(name.begin(), name.end(),
                                               [](char c) { return c >= '0' && c <= '9'; });
    if (digits && is_folder(sub->path / "romfs")) return true;
  }
  return false;
}

bool is_dlc_folder(const Subfolder& entry) {
  // The name is tested before the disk is touched, and the listing of sub-folders comes last
  // because it costs the most.
  if (entry.name.size() != 16 || !all_hex(entry.name)) return false;
  return is_folder(entry.path / "romfs") || holds_numbered_romfs(entry.path);
}

// Labels 1.0 and 1.1 give "supported version (1.0 or 1.1)".
std::string version_label(const std::vector<SupportedBuild>& supported) {
  std::vector<std::string> labels;
  labels.reserve(supported.size());
  for (const auto& build : supported) labels.push_back(build.label);
  return std::string(kVersionLabel) + " (" + join(labels, " or ") + ")";
}

}  // namespace

std::vector<SupportedBuild> parse_supported_builds(std::string_view text) {
  std::vector<SupportedBuild> builds;
  // One invalid byte discards the whole list, not just the line it stands on.
  if (!valid_utf8(text)) return builds;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a further line feed the rest becomes empty and the loop ends, so the last line needs
    // no line ending.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = line.substr(0, line.find('#'));
    auto pieces = split_white(trim_white(line));
    // Only the first two pieces count: an id followed by "1.0 final # note" gets the label "1.0",
    // and an id alone gets an empty one. Blank and comment-only lines have no pieces and end here
    // too.
    if (pieces.empty() || pieces[0].size() != 40 || !all_hex(pieces[0])) continue;
    builds.push_back(
        {ascii_upper(pieces[0]), pieces.size() > 1 ? std::string(pieces[1]) : std::string()});
  }
  return builds;
}

std::vector<SupportedBuild> read_supported_builds(const fs::path& repo) {
  std::ifstream in(repo / "tavo" / "supported_builds.txt", std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return parse_supported_builds(text);
}

std::optional<std::string> read_module_header(const fs::path& module, size_t size) {
  std::ifstream in(module, std::ios::binary);
  if (!in) return std::nullopt;
  std::string header(size, '\0');
  in.read(header.data(), static_cast<std::streamsize>(size));
  // gcount exposes a file shorter than the request; a longer file is fine, as only its beginning
  // is read.
  if (in.gcount() != static_cast<std::streamsize>(size)) return std::nullopt;
  // The length test keeps the four-byte view inside the buffer when a caller asks for fewer bytes.
  if (size < 4 || std::string_view(header.data(), 4) != "NSO0") return std::nullopt;
  return header;
}

std::optional<std::string> read_module_build_id(const fs::path& module) {
  auto header = read_module_header(module, kHeaderSize);
  if (!header) return std::nullopt;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string id;
  id.reserve(kBuildIdSize * 2);
  for (size_t i = kBuildIdOffset; i < kBuildIdOffset + kBuildIdSize; ++i) {
    // Where char is signed, a byte of 0x80 or more would be negative and the shift would index
    // outside kDigits. As unsigned, 0xA7 gives 'A' and then '7'.
    auto byte = static_cast<unsigned char>((*header)[i]);
    id.push_back(kDigits[byte >> 4]);
    id.push_back(kDigits[byte & 0x0F]);
  }
  return id;
}

Json to_json(const DumpCheck& check) {
  return Json{{"label", check.label}, {"ok", check.ok}};
}

Json to_json(const DumpCandidate& c) {
  Json checks = Json::array();
  for (const auto& check : c.checks) checks.push_back(to_json(check));
  return Json{{"kind", c.kind},
              {"version", c.version},
              {"path", c.path},
              {"exefs", c.exefs},
              {"romfs", c.romfs},
              {"ok", c.ok},
              {"checks", std::move(checks)}};
}

// The chosen root is written out in full a second time, and is null when none passed. The paths in
// the platform's own form stay out of the JSON, which carries their display texts.
Json to_json(const DumpScan& scan) {
  Json candidates = Json::array();
  for (const auto& c : scan.candidates) candidates.push_back(to_json(c));
  return Json{{"path", scan.path},
              {"exists", scan.exists},
              {"errors", scan.errors},
              {"candidates", std::move(candidates)},
              {"chosen", scan.chosen ? to_json(*scan.chosen) : Json(nullptr)},
              {"dlc_dir", scan.dlc_dir ? Json(*scan.dlc_dir) : Json(nullptr)},
              {"dlc", scan.dlc}};
}

// Does not stop at the first failure, so the list shows everything that is missing. Seven modules
// and romfs/ make eight checks; a main file adds the decryption check, and a readable id with a
// list to compare against adds the version check, ten in all.
DumpCandidate check_dump_candidate(std::string_view kind, std::string_view version,
                                   const fs::path& root,
                                   const std::vector<SupportedBuild>& supported) {
  DumpCandidate c;
  c.kind = kind;
  c.version = version;
  c.root_dir = root;
  c.exefs_dir = root / "exefs";
  c.romfs_dir = root / "romfs";
  c.path = display_path(c.root_dir);
  c.exefs = display_path(c.exefs_dir);
  c.romfs = display_path(c.romfs_dir);

  for (auto module : kCodeModules)
    c.checks.push_back({"exefs/" + std::string(module), is_file(c.exefs_dir / module)});
  c.checks.push_back({"romfs/", is_folder(c.romfs_dir)});
  const fs::path main = c.exefs_dir / "main";
  if (is_file(main)) {
    auto build_id = read_module_build_id(main);
    c.checks.push_back({"exefs/main is decrypted", build_id.has_value()});
    // With an empty list of supported builds no version check is added, so the version cannot
    // count against the root.
    if (build_id && !supported.empty()) {
      bool known = std::any_of(supported.begin(), supported.end(),
                               [&](const SupportedBuild& b) { return b.build_id == *build_id; });
      c.checks.push_back({version_label(supported), known});
    }
  }
  c.ok = std::all_of(c.checks.begin(), c.checks.end(),
                     [](const DumpCheck& check) { return check.ok; });
  return c;
}

// Serves as a sort order, so equal names must give false both ways, as they do here. "10" comes
// before "9" because both are compared as numbers, and "9" comes before "beta" because only one of
// them is a number.
bool compare_update_folders(std::string_view a, std::string_view b) {
  auto na = update_number(a);
  auto nb = update_number(b);
  if (na && nb) return *na > *nb;
  if (na || nb) return na.has_value();
  return a > b;
}

std::optional<Subfolder> next_subfolder_name(fs::directory_iterator& it) {
  const fs::directory_iterator end;
  std::error_code ec;
  while (it != end) {
    // Path and kind are taken before the increment, because advancing replaces the entry the
    // iterator refers to.
    const fs::path path = it->path();
    bool folder = it->is_directory(ec) && !ec;
    it.increment(ec);
    // A folder already read is still yielded below; the next call then finds the end.
    if (ec) it = end;  // the rest of the listing cannot be read
    if (folder) return Subfolder{platform::path_text(path.filename()), path};
  }
  return std::nullopt;
}

std::optional<Subfolder> next_dlc_folder(fs::directory_iterator& it) {
  while (auto entry = next_subfolder_name(it)) {
    if (!is_dlc_folder(*entry)) continue;
    // Only the name changes: the path keeps its spelling on disk, which a case-sensitive file
    // system needs.
    entry->name = ascii_upper(entry->name);
    return entry;
  }
  return std::nullopt;
}

DumpScan scan_dump_folder(std::string_view folder, const std::vector<SupportedBuild>& supported) {
  DumpScan scan;
  const std::string_view trimmed = trim_white(folder);
  const fs::path p = path_from_utf8(trimmed);
  // Filled in before the first test, so a refused folder still appears in the result.
  scan.path = display_path(p);
  // A stored folder with a control character counts as unset, like every folder setting.
  if (trimmed.empty() || has_control_character(trimmed)) {
    scan.errors.emplace_back(kNoFolder);
    return scan;
  }
  scan.exists = is_folder(p);
  if (!scan.exists) {
    scan.errors.emplace_back(kNoSuchFolder);
    return scan;
  }

  // The order of adding is the order of preference, since the loop further down takes the first
  // candidate that passes. With updates 2 and 10 and a base folder the list is 10, 2, base; if 10
  // lacks a module and 2 is complete, 2 is chosen.
  if (is_folder(p / "exefs"))
    scan.candidates.push_back(check_dump_candidate("folder", "", p, supported));
  if (is_folder(p / "updates")) {
    std::vector<Subfolder> updates;
    std::error_code ec;
    fs::directory_iterator it(p / "updates", ec);
    // An updates folder that cannot be listed adds no candidates, and the base folder is still
    // tried.
    if (!ec)
      while (auto sub = next_subfolder_name(it)) updates.push_back(std::move(*sub));
    // Stable, so folders that compare equal stay in the order of the listing.
    std::stable_sort(updates.begin(), updates.end(), [](const Subfolder& a, const Subfolder& b) {
      return compare_update_folders(a.name, b.name);
    });
    for (const auto& update : updates)
      scan.candidates.push_back(
          check_dump_candidate("update", update.name, update.path, supported));
  }
  if (is_folder(p / "base"))
    scan.candidates.push_back(check_dump_candidate("base", "", p / "base", supported));
  if (scan.candidates.empty()) {
    scan.errors.emplace_back(kNoRoot);
    return scan;
  }

  for (const auto& c : scan.candidates)
    if (c.ok) {
      // A copy, so it does not depend on the candidates list staying as it is.
      scan.chosen = c;
      break;
    }

  {
    std::error_code ec;
    // A missing dlc folder only sets the error code: add-ons are optional and have no influence on
    // the chosen root or the errors.
    fs::directory_iterator it(p / "dlc", ec);
    if (!ec)
      while (auto dlc = next_dlc_folder(it)) scan.dlc.push_back(std::move(dlc->name));
    // A directory listing has no guaranteed order; sorting makes the result repeatable.
    std::sort(scan.dlc.begin(), scan.dlc.end());
    if (!scan.dlc.empty()) {
      scan.dlc_folder = p / "dlc";
      scan.dlc_dir = display_path(*scan.dlc_folder);
    }
  }

  if (!scan.chosen) {
    // A single failed version check in one candidate decides the message, even when other
    // candidates fail for missing files.
    bool wrong_version = false;
    for (const auto& c : scan.candidates)
      for (const auto& check : c.checks)
        wrong_version = wrong_version || (!check.ok && check.label.starts_with(kVersionLabel));
    scan.errors.emplace_back(wrong_version ? kWrongVersion : kNotUsable);
  }
  return scan;
}

// Fails only when no repository is found; a folder without a usable root comes back as a
// successful result with its errors inside.
Result<DumpScan> validate_dump(const Site& site, std::string_view path) {
  Config config = site.load_config();
  auto repo = require_repo(config.repo_dir, site.install);
  if (!repo) return std::move(repo).take_error();
  return scan_dump_folder(path, read_supported_builds(*repo));
}

Result<DumpScan> save_dump(const Site& site, std::string_view path) {
  Config config = site.load_config();
  auto repo = require_repo(config.repo_dir, site.install);
  if (!repo) return std::move(repo).take_error();
  DumpScan scan = scan_dump_folder(path, read_supported_builds(*repo));
  // Leaves before the configuration is touched, so a rejected folder does not replace the one
  // stored earlier.
  if (!scan.chosen) return fail(join(scan.errors, " "));
  // Stores the folder the user picked, not the root chosen within it, so a later scan of it weighs
  // its update and base folders again.
  config.dump_dir = scan.path;
  Status stored = site.store_config(config);
  if (!stored) return std::move(stored).take_error();
  return scan;
}

// Both commands share one handler and differ only in the function it calls. That function pointer
// is captured by value because the handler outlives this call, while the table reference is used
// only during it.
void register_dump_commands(CommandTable& table) {
  using Command = Result<DumpScan> (*)(const Site&, std::string_view);
  auto add = [&table](const char* name, Command run) {
    table.add({name, Runs::ui, [run](App&, const Args& args) -> Result<Json> {
                 auto path = args.text("path");
                 if (!path) return std::move(path).take_error();
                 // Tests the trimmed text because the scan trims as well, so surrounding white
                 // space alone is no reason to refuse.
                 if (Status clean = check_path_text(trim_white(*path)); !clean) return std::move(clean).take_error();
                 auto scan = run(Site::current(), *path);
                 if (!scan) return std::move(scan).take_error();
                 return to_json(*scan);
               }});
  };
  add("validate_dump", validate_dump);
  add("save_dump", save_dump);
}

}  // namespace tavo::setup
