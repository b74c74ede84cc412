#pragma once
// Symbolic links for the tests that need one. Wine can make neither a symbolic link nor a
// junction, so there the cases that need a link skip, and say so.
#include <filesystem>
#include <system_error>

namespace tavo::testing {

inline constexpr const char* kNoLinks =
    "this system cannot make a symbolic link here (Wine makes neither links nor junctions)";

// `link` made a symbolic link to `target` (a folder link when the target is a folder); false when
// this system cannot make one.
inline bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec))
    std::filesystem::create_directory_symlink(target, link, ec);
  else
    std::filesystem::create_symlink(target, link, ec);
  return !ec && std::filesystem::is_symlink(std::filesystem::symlink_status(link, ec));
}

// Skips the test when the link cannot be made: what it shows needs a link (or a junction).
#define TAVO_LINK_OR_SKIP(target, link)              \
  if (!::tavo::testing::make_symlink(target, link)) \
  GTEST_SKIP() << ::tavo::testing::kNoLinks

// Whether this system lets the test make a symbolic link in `folder` (one is made and removed).
inline bool can_make_symlinks(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / "tavo-link-probe";
  const bool made = make_symlink(folder, probe);
  std::error_code ec;
  std::filesystem::remove(probe, ec);
  return made;
}

#define TAVO_SKIP_WITHOUT_LINKS(folder)                   \
  if (!::tavo::testing::can_make_symlinks(folder))       \
  GTEST_SKIP() << ::tavo::testing::kNoLinks

}  // namespace tavo::testing
