/*
 * Locates, lists and reads what lies in a mod's folder, in an order that does not depend on how
 * the system lists it. Trouble with the file system comes back as an empty result or a fallback,
 * not as an error; only an oversized file can leave a warning.
 */
#include "mods/mod_files.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "mods/mod_folders.hpp"
#include "platform/platform.hpp"

namespace tavo::mods {

// The order matters to callers that search: the mod's own top level first, then the nested layouts
// from the longest to the bare title folder. None of the places need exist.
std::vector<fs::path> title_places(const fs::path& mod, std::string_view leaf) {
  const fs::path title(std::string{kTitleFolder}), name(std::string{leaf});
  return {mod / name, mod / "atmosphere" / "contents" / title / name, mod / "contents" / title / name, mod / title / name};
}

// Erasing keeps the order of title_places, so the first element is still the first place to
// search.
std::vector<fs::path> existing_title_places(const fs::path& mod, std::string_view leaf) {
  std::vector<fs::path> places = title_places(mod, leaf);
  std::erase_if(places, [](const fs::path& place) { return !is_folder(place); });
  return places;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True for an empty text, so a caller that needs digits must check the length as well.
bool all_hex(std::string_view text) { return std::all_of(text.begin(), text.end(), is_hex_digit); }

// The name goes through path_from_utf8 because a path built straight from a narrow string is read
// in the system's code page on Windows. An absolute name would replace `folder` altogether, so
// names from outside need a check first.
fs::path child(const fs::path& folder, std::string_view name) { return folder / path_from_utf8(name); }

namespace {

// A listed name's bytes as UTF-8: where paths are byte strings they are the name itself. A
// template, so that only the branch of this platform's path type is compiled.
template <class Path>
std::string name_bytes(const Path& path) {
  if constexpr (std::is_same_v<typename Path::value_type, char>)
    return path.filename().native();
  else
    return platform::path_text(path.filename());
}

// `next` must advance the iterator and give an empty value at the end, or the loop does not stop.
// A folder that cannot be opened gives the same empty list as one without entries. Names compare
// byte by byte: "B" comes before "a", and "mod10" before "mod2".
template <class Next>
std::vector<fs::path> sorted_listing(const fs::path& folder, Next next) {
  std::vector<std::pair<std::string, fs::path>> named;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  while (auto path = next(it)) {
    std::string name = name_bytes(*path);
    named.emplace_back(std::move(name), std::move(*path));
  }
  std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> out;
  out.reserve(named.size());
  for (auto& [name, path] : named) out.push_back(std::move(path));
  return out;
}

}  // namespace

// The relative path is worked out from the text of both paths, without touching the disk.
std::string too_large_warning(const fs::path& mod_folder, const fs::path& file, uint64_t limit) {
  return fill("{} is left out: the file is larger than {} bytes.",
              {display_path(file.lexically_relative(mod_folder)), std::to_string(limit)});
}

std::vector<fs::path> sorted_subdirs(const fs::path& folder) { return sorted_listing(folder, next_subdir); }

std::vector<fs::path> sorted_files(const fs::path& folder) { return sorted_listing(folder, next_file); }

// An empty optional stands for every failure, and only the size check explains itself in
// `warnings`. The limit is inclusive there: with a limit of 100, 100 bytes pass and 101 are
// refused.
std::optional<std::string> read_mod_file(const fs::path& mod_folder, const fs::path& file, uint64_t limit,
                                         std::vector<std::string>* warnings) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  if (size > limit) {
    if (warnings) warnings->push_back(too_large_warning(mod_folder, file, limit));
    return std::nullopt;
  }
  // A file that grew since is refused by the read itself.
  auto bytes = read_regular_file(file, limit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Links are resolved, so one file reached through several folders gives one path to compare. If
// that fails, the path comes back as given and equals only the same spelling.
fs::path file_identity(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

}  // namespace tavo::mods
