#pragma once
// File tests and names for the mods subsystem. Every test here reads an error as "no": the
// mod list never fails because a folder vanished, is denied or has a name that is not Unicode.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/system_helpers.hpp"

namespace tavo::mods {

namespace fs = std::filesystem;

// The game's title id: the folder name under atmosphere/contents and contents in a mod.
inline constexpr std::string_view kTitleFolder = "0100F2C0115B6000";

// The four places a mod may keep a folder named `leaf`, in the order they are searched:
// M/<leaf>, M/atmosphere/contents/<title>/<leaf>, M/contents/<title>/<leaf>, M/<title>/<leaf>.
std::vector<fs::path> title_places(const fs::path& mod, std::string_view leaf);
// Those of them that are folders.
std::vector<fs::path> existing_title_places(const fs::path& mod, std::string_view leaf);

bool is_hex_digit(char c);
bool all_hex(std::string_view text);

// `folder` joined with a name given as UTF-8 text.
fs::path child(const fs::path& folder, std::string_view name);

// The sub-folders or the files of a folder, sorted by the UTF-8 bytes of their names on every
// platform (not by the system's own path order, which is UTF-16 on Windows); empty when the
// folder cannot be listed.
std::vector<fs::path> sorted_subdirs(const fs::path& folder);
std::vector<fs::path> sorted_files(const fs::path& folder);

// The most bytes a mod file read whole may hold: mod.json, cheat files and text patches are a
// few KiB in real mods. IPS and IPS32 patches are read a piece at a time, and their limits are
// their formats': every byte their offsets reach (16 MiB and 4 GiB) written once, in records of
// at most 65,535 bytes with their 5 or 6 header bytes, after the file header, with the end mark.
inline constexpr uint64_t kModTextFileLimit = uint64_t{4} << 20;
inline constexpr uint64_t ips_format_limit(uint64_t reach, uint64_t record_head, uint64_t end_mark) {
  return 5 + reach + (reach + 0xFFFE) / 0xFFFF * record_head + end_mark;
}
inline constexpr uint64_t kIpsFileLimit = ips_format_limit(uint64_t{1} << 24, 5, 3);
inline constexpr uint64_t kIps32FileLimit = ips_format_limit(uint64_t{1} << 32, 6, 4);
// The state files the list reads back (.mod_choices.json, .cheats_enabled.tsv,
// build/m3_applied.json); one over it counts as unreadable.
inline constexpr uint64_t kStateFileLimit = uint64_t{16} << 20;

// The line of a mod's warnings for a file left out for its size: its path in the mod folder.
std::string too_large_warning(const fs::path& mod_folder, const fs::path& file, uint64_t limit);

// A mod file's bytes when it is at most `limit` bytes long, tested before reading. A larger one
// adds its line to `warnings` (when given); it and a file that cannot be read give none.
std::optional<std::string> read_mod_file(const fs::path& mod_folder, const fs::path& file, uint64_t limit,
                                         std::vector<std::string>* warnings);

// The file's identity for de-duplication: its canonical path, or the path as given when that
// cannot be found.
fs::path file_identity(const fs::path& path);

}  // namespace tavo::mods
