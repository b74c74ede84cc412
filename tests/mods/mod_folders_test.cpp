/*
 * Checks how mod folders are found, sorted and put into load order. The listing tests build small
 * directory trees and compare the names returned. The order tests work on plain strings, both the
 * comparison used for names and the merge of a saved order with the folders that exist. The last
 * test covers the two helpers that step through a directory, one for folders and one for files.
 */
#include "mods/mod_folders.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "mods_fixture.hpp"

namespace tavo::mods::testing {
namespace {

using Names = std::vector<std::string>;

// The underscore shows that letters are compared in lower case: "_" is 0x5F, before "a" at 0x61
// but after "A" at 0x41.
TEST(ModFolders, SortIgnoresAsciiCaseOnly) {
  TempDir dir;
  for (const char* name : {"beta", "Alpha", "alpha2", "_x"}) fs::create_directories(dir / name);
  EXPECT_EQ(list_mod_folders(dir.path()), (Names{"_x", "Alpha", "alpha2", "beta"}));
}

TEST(ModFolders, FilesAndHiddenFoldersAreNoMods) {
  TempDir dir;
  write_text(dir / "readme.txt", "hi");
  fs::create_directories(dir / ".git");
  fs::create_directories(dir / "real");
  EXPECT_EQ(list_mod_folders(dir.path()), Names{"real"});
  EXPECT_TRUE(list_mod_folders(dir / "missing").empty());
}

TEST(ModFolders, ALinkToAFolderIsAMod) {
  TempDir dir;
  fs::create_directories(dir / "elsewhere" / "target");
  fs::create_directories(dir / "mods");
  TAVO_LINK_OR_SKIP(dir / "elsewhere" / "target", dir / "mods" / "linked");
  EXPECT_EQ(list_mod_folders(dir / "mods"), Names{"linked"});
}

// Saved names come first, in their order, without those that have no folder and without repeats;
// new folders follow. In the first case C and A are taken, X and the second C dropped, and B
// appended.
TEST(ModFolders, EffectiveLoadOrder) {
  struct Case {
    Names folders, saved, order;
  };
  const Case cases[] = {
      {{"A", "B", "C"}, {"C", "X", "A", "C"}, {"C", "A", "B"}},  // gone, repeated and new
      {{"A", "b"}, {"a"}, {"A", "b"}},                            // names match exactly
      {{"A", "B"}, {}, {"A", "B"}},
      {{}, {"A"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(effective_load_order(c.folders, c.saved), c.order);
}

TEST(ModFolders, NameOrder) {
  EXPECT_TRUE(mod_name_less("a", "B"));
  EXPECT_TRUE(mod_name_less("ab", "abc"));
  EXPECT_FALSE(mod_name_less("A", "a"));
  EXPECT_FALSE(mod_name_less("a", "A"));
  EXPECT_TRUE(mod_name_less("_", "a"));
  EXPECT_TRUE(mod_name_less("z", "\xC3\xA9"));  // bytes above 0x7F sort after ASCII
}

// Links count as what they point to, so a dangling one is neither a folder nor a file.
TEST(ModFolders, NextSubdirAndNextFileFollowLinks) {
  TempDir dir;
  fs::create_directories(dir / "folder" / "sub");
  write_text(dir / "folder" / "file.bin", "x");
  TAVO_LINK_OR_SKIP(dir / "folder" / "file.bin", dir / "folder" / "file-link");
  TAVO_LINK_OR_SKIP(dir / "folder" / "sub", dir / "folder" / "sub-link");
  TAVO_LINK_OR_SKIP(dir / "nowhere", dir / "folder" / "dangling");
  // Each call moves the shared iterator on to the next match and gives an empty value at the end.
  // Sorting is needed because a directory is listed in no fixed order.
  auto all = [&](auto next) {
    Names names;
    fs::directory_iterator it(dir / "folder");
    while (auto path = next(it)) names.push_back(path->filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(all(next_subdir), (Names{"sub", "sub-link"}));
  EXPECT_EQ(all(next_file), (Names{"file-link", "file.bin"}));
}

}  // namespace
}  // namespace tavo::mods::testing
