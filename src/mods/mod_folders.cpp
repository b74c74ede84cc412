/*
 * Walks directory listings entry by entry and settles the order mods appear in. The next_
 * functions advance the iterator they are given, so a caller loops until they return none.
 * list_mod_folders gives the sorted names that effective_load_order then merges with the saved
 * order.
 */
#include "mods/mod_folders.hpp"

#include <algorithm>
#include <unordered_set>

#include "setup/dump_scan.hpp"

namespace tavo::mods {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::string> next_mod_folder(fs::directory_iterator& it) {
  while (auto entry = setup::next_subfolder_name(it)) {
    // The empty test guards front().
    if (entry->name.empty() || entry->name.front() == '.') continue;
    return std::move(entry->name);
  }
  return std::nullopt;
}

std::vector<std::string> list_mod_folders(const fs::path& mods) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(mods, ec);
  if (ec) return names;
  while (auto name = next_mod_folder(it)) names.push_back(std::move(*name));
  std::stable_sort(names.begin(), names.end(), mod_name_less);
  return names;
}

bool mod_name_less(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so the bytes of non-ASCII letters sort after ASCII on every platform,
    // whether char is signed or not.
    const auto x = static_cast<unsigned char>(lower(a[i]));
    const auto y = static_cast<unsigned char>(lower(b[i]));
    if (x != y) return x < y;
  }
  // With a common prefix the shorter name comes first. Names that differ only in ASCII case
  // compare equal here, and the stable sort leaves them in listing order.
  return a.size() < b.size();
}

// With folders a, b, c and saved c, x, c, a, the result is c, a, b: x has no folder, the second c
// is already placed, and b is appended. Both sets hold views into the arguments, which outlive
// them.
std::vector<std::string> effective_load_order(const std::vector<std::string>& folders,
                                              const std::vector<std::string>& saved) {
  const std::unordered_set<std::string_view> present(folders.begin(), folders.end());
  std::unordered_set<std::string_view> placed;
  std::vector<std::string> order;
  order.reserve(folders.size());
  for (const auto& name : saved)
    if (present.count(name) && placed.insert(name).second) order.push_back(name);
  for (const auto& name : folders)
    if (placed.insert(name).second) order.push_back(name);
  return order;
}

std::optional<fs::path> next_subdir(fs::directory_iterator& it) {
  auto entry = setup::next_subfolder_name(it);
  if (!entry) return std::nullopt;
  return std::move(entry->path);
}

// Takes the next regular file and moves the listing on; a listing that breaks off ends here.
std::optional<fs::path> next_file(fs::directory_iterator& it) {
  const fs::directory_iterator end;
  while (it != end) {
    std::error_code ec;
    const fs::path path = it->path();
    const bool match = it->is_regular_file(ec);
    // Noted before the increment below, which overwrites ec.
    const bool readable = !ec;
    it.increment(ec);
    if (ec) it = end;
    if (readable && match) return path;
  }
  return std::nullopt;
}

}  // namespace tavo::mods
