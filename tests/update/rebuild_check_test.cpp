/*
 * Runs check_rebuild over real folders: each case lays out a fresh install folder and play folder,
 * then compares the verdict with the expected one. What is asked is whether zq4 in the install
 * folder differs from the copy an update left below update/old. A verdict pairs an optional bool
 * with a reason text; the optional is empty when there is no old folder to compare with.
 */
#include "update/rebuild_check.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_dir.hpp"

namespace tavo::update {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

TEST(CheckRebuild, Verdicts) {
  struct Case {
    const char* what;
    bool built;
    bool old_folder;
    std::map<std::string, std::string> now;     // below zq4
    std::map<std::string, std::string> before;  // below update/old/zq4
    RebuildVerdict verdict;
  };
  // The first row has equal trees and still expects a rebuild, so a missing tavo.exe outweighs the
  // comparison. The `big` row has 3 << 20 = 3145728 equal bytes and then b against c: neither the
  // size nor a look at the start tells the two apart.
  const Case cases[] = {
      {"not built", false, true, {{"a", "1"}}, {{"a", "1"}}, {true, "tavo.exe is not built yet"}},
      {"no old folder", true, false, {{"a", "1"}}, {}, {std::nullopt, ""}},
      {"no zq4 on either side", true, true, {}, {}, {false, ""}},
      {"zq4 untouched", true, true, {{"recomp/x.txt", "1"}, {"hooks.tbl", "2"}}, {{"recomp/x.txt", "1"}, {"hooks.tbl", "2"}},
       {false, ""}},
      {"a file added", true, true, {{"a", "1"}, {"b", "2"}}, {{"a", "1"}}, {true, "hook tables or stub sources changed"}},
      {"a file gone", true, true, {{"a", "1"}}, {{"a", "1"}, {"b", "2"}}, {true, "hook tables or stub sources changed"}},
      {"only zq4 before", true, true, {}, {{"a", "1"}}, {true, "hook tables or stub sources changed"}},
      {"one file changed", true, true, {{"a", "1"}, {"recomp/x.txt", "new"}}, {{"a", "1"}, {"recomp/x.txt", "old"}},
       {true, "recomp/x.txt changed"}},
      {"same length, other bytes", true, true, {{"big", std::string(3 << 20, 'a') + "b"}},
       {{"big", std::string(3 << 20, 'a') + "c"}}, {true, "big changed"}},
      {"caches left in place do not count", true, true, {{"a", "1"}, {"recomp/__pycache__/m.pyc", "x"}}, {{"a", "1"}},
       {false, ""}},
  };
  for (const auto& c : cases) {
    TempDir install;
    TempDir play;
    if (c.built) write_text(play / "tavo.exe", "game");
    // Made even when `before` is empty: an update/old without a zq4 in it is a different case from
    // having no old folder.
    if (c.old_folder) fs::create_directories(install / "update" / "old");
    for (const auto& [name, text] : c.now) write_text(install / "zq4" / fs::path(name).make_preferred(), text);
    for (const auto& [name, text] : c.before)
      write_text(install / "update" / "old" / "zq4" / fs::path(name).make_preferred(), text);
    EXPECT_EQ(check_rebuild(install.path(), play.path()), c.verdict) << c.what;
  }
}

}  // namespace
}  // namespace tavo::update
