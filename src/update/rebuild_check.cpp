/*
 * Decides whether the built game is out of date by comparing two copies of the zq4 folder: the
 * installed one and the one moved aside under update/old. check_rebuild first settles the cases
 * that need no comparison, then compares the two file lists, and reads contents only when the
 * lists agree. The first difference found ends the work and becomes the reason in the verdict.
 */
#include "update/rebuild_check.hpp"

#include <algorithm>
#include <fstream>
#include <vector>

#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "update/update_install.hpp"

namespace tavo::update {
namespace {

namespace fs = std::filesystem;

// The files of zq4 that the install moves and replaces; caches it leaves in place do not count.
std::vector<fs::path> source_files(const fs::path& folder) {
  std::vector<fs::path> files = list_files_recursive(folder);
  std::erase_if(files, [](const fs::path& file) { return kept_from_sweep(fs::path("zq4") / file); });
  return files;
}

// Compared a piece at a time. Two files that both cannot be read count as the same.
bool same_contents(const fs::path& a, const fs::path& b) {
  std::ifstream in_a(a, std::ios::binary);
  std::ifstream in_b(b, std::ios::binary);
  if (!in_a.is_open() || !in_b.is_open()) return in_a.is_open() == in_b.is_open();
  std::vector<char> buffer_a(1 << 20), buffer_b(1 << 20);
  for (;;) {
    in_a.read(buffer_a.data(), static_cast<std::streamsize>(buffer_a.size()));
    in_b.read(buffer_b.data(), static_cast<std::streamsize>(buffer_b.size()));
    if (in_a.bad() || in_b.bad()) return in_a.bad() && in_b.bad();
    const std::streamsize n = in_a.gcount();
    // A short read in one file alone already means different lengths, so the counts are compared
    // before the bytes.
    if (n != in_b.gcount() || !std::equal(buffer_a.begin(), buffer_a.begin() + n, buffer_b.begin())) return false;
    // For a file of exactly 1 MiB the first read fills the buffer without reaching the end; the
    // second reads 0 bytes, sets eof on both streams and ends the loop.
    if (in_a.eof() || in_b.eof()) return in_a.eof() == in_b.eof();
  }
}

}  // namespace

RebuildVerdict check_rebuild(const fs::path& install, const fs::path& play) {
  std::error_code ec;
  if (!fs::is_regular_file(play / "tavo.exe", ec)) return {true, "tavo.exe is not built yet"};
  // With no version moved aside there is nothing to compare against, so the answer stays open
  // instead of being false.
  if (!is_folder(install / "update" / "old")) return {std::nullopt, ""};
  const fs::path cur = install / "zq4";
  const fs::path prev = install / "update" / "old" / "zq4";
  if (!is_folder(cur) && !is_folder(prev)) return {false, ""};
  const std::vector<fs::path> now = source_files(cur);
  const std::vector<fs::path> before = source_files(prev);
  // An added, removed or renamed file shows up here, so the loop below can rely on both sides
  // listing the same paths.
  if (now != before) return {true, "hook tables or stub sources changed"};
  for (const fs::path& file : now)
    if (!same_contents(cur / file, prev / file)) return {true, fill("{} changed", {display_path(file)})};
  return {false, ""};
}

}  // namespace tavo::update
