/*
 * Answers the path questions of the mods code: where a mod may keep a folder, what a folder
 * contains, and whether two paths mean the same file. The listings share sorted_listing, which
 * drains a next function from mod_folders and sorts the result.
 */
#include "mods/mod_files.hpp"

#include <algorithm>

#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "mods/mod_folders.hpp"
#include "platform/platform.hpp"

namespace tavo::mods {

std::vector<fs::path> title_places(const fs::path& mod, std::string_view leaf) {
  const fs::path title(std::string{kTitleFolder}), name(std::string{leaf});
  return {mod / name, mod / "atmosphere" / "contents" / title / name, mod / "contents" / title / name, mod / title / name};
}

std::vector<fs::path> existing_title_places(const fs::path& mod, std::string_view leaf) {
  std::vector<fs::path> places = title_places(mod, leaf);
  // Erasing in place keeps the search order of title_places.
  std::erase_if(places, [](const fs::path& place) { return !is_folder(place); });
  return places;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_hex(std::string_view text) { return std::all_of(text.begin(), text.end(), is_hex_digit); }

std::string name_text(const fs::path& name) { return platform::path_text(name); }

fs::path child(const fs::path& folder, std::string_view name) { return folder / path_from_utf8(name); }

namespace {

template <class Next>
std::vector<fs::path> sorted_listing(const fs::path& folder, Next next) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // The error code overload keeps a missing or denied folder from throwing; the caller gets an
  // empty list.
  if (ec) return out;
  while (auto path = next(it)) out.push_back(std::move(*path));
  // The system lists entries in no promised order, so sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<fs::path> sorted_subdirs(const fs::path& folder) { return sorted_listing(folder, next_subdir); }

std::vector<fs::path> sorted_files(const fs::path& folder) { return sorted_listing(folder, next_file); }

fs::path file_identity(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  // On failure the path is returned as given, so two spellings of an unresolvable file stay
  // distinct.
  return ec ? path : canonical;
}

}  // namespace tavo::mods
