/*
 * Installs real folders by calling install_mod_folder directly, then checks its answer and what is
 * on disk. A good pick is copied into the mods folder under its own name and answered with the new
 * list; a refused or failed one gives an error sentence. Cleanup has two paths: a failing install
 * removes its own copy, while sweep_stale_installs removes what a dead one left, telling it from a
 * running one by the lock file.
 */
#include "mods/mod_install.hpp"

#include <gtest/gtest.h>

#include "mods_fixture.hpp"
#include "platform/platform.hpp"

namespace tavo::mods::testing {
namespace {

struct InstallTest : ModsFixture {
  // Only a path: nothing exists here until a test writes it. The one-letter parent matters to
  // AFailedCopyLeavesNothingBehind, which needs the copy's paths to be longer than these.
  fs::path source = dir / "i" / "Cool Mod";
  Result<ModsList> install(const std::string& path) { return install_mod_folder(play_site(), state, path); }
};

TEST_F(InstallTest, CopiesTheFolderUnderItsTrimmedName) {
  write_text(source / "romfs" / "a.bin", "a");
  write_text(source / ".hidden", "h");
  auto list = install(source.string() + " ");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(read_text(mod("Cool Mod") / "romfs" / "a.bin"), "a");
  // A leading dot is refused in the mod's own name, not in the names of files inside it.
  EXPECT_EQ(read_text(mod("Cool Mod") / ".hidden"), "h");
  ASSERT_EQ(list->mods.size(), 1u);
  EXPECT_EQ(list->mods[0].folder, "Cool Mod");
  EXPECT_TRUE(list->mods[0].caps.romfs);
  // A trailing separator still names the folder.
  fs::rename(mod("Cool Mod"), dir / "moved");
  // The rename above frees the name, or this pick would be refused as already installed. A path
  // ending in a separator has an empty filename(), so the name must come from the part before it.
  ASSERT_TRUE(install(source.string() + "/"));
  EXPECT_TRUE(fs::is_directory(mod("Cool Mod")));
}

TEST_F(InstallTest, LinksAreLeftOut) {
  write_text(source / "a.bin", "a");
  write_text(dir / "secret" / "key.txt", "secret");
  TAVO_LINK_OR_SKIP(dir / "secret", source / "outside");
  TAVO_LINK_OR_SKIP(dir / "secret" / "key.txt", source / "key-link.txt");
  // Followed, this link would lead the copy back into its own source again and again.
  TAVO_LINK_OR_SKIP(source, source / "loop");
  ASSERT_TRUE(install(source.string()));
  EXPECT_TRUE(fs::exists(mod("Cool Mod") / "a.bin"));
  // symlink_status looks at the link itself, so a copied link with a missing target would be
  // caught too; plain exists() follows it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(mod("Cool Mod") / "outside")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(mod("Cool Mod") / "key-link.txt")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(mod("Cool Mod") / "loop")));
}

TEST_F(InstallTest, RefusedPicks) {
  write_text(dir / "file.txt", "x");
  fs::create_directories(dir / "incoming" / ".config");
  fs::create_directories(dir / "incoming" / "Taken");
  write_text(mod("Taken"), "a file of that name");
  const std::pair<std::string, std::string> cases[] = {
      {(dir / "file.txt").string(), "Selected path is not a folder: " + (dir / "file.txt").string()},
      {" " + (dir / "missing").string(), "Selected path is not a folder: " + (dir / "missing").string()},
      {(dir / "incoming" / ".config").string(), "Invalid mod folder name: '.config'"},
      {(dir / "incoming" / "Taken").string(), "A mod named 'Taken' already exists in " + mods().string() + "."},
  };
  for (const auto& [path, error] : cases) {
    auto list = install(path);
    ASSERT_FALSE(list) << path;
    EXPECT_EQ(list.error(), error);
  }
}

TEST_F(InstallTest, OnlyTheModsFolderOrAFolderThatHoldsItIsRefusedAsASource) {
  write_text(mod("Pack") / "Inner" / "romfs" / "a.bin", "a");
  // play() is the parent of mods(), so copying it would copy the mods folder into itself.
  for (const fs::path& pick : {play(), mods()}) {
    auto list = install(pick.string());
    ASSERT_FALSE(list) << pick;
    EXPECT_EQ(list.error(), "Cannot install " + pick.string() + " as a mod: a mod folder cannot be the mods folder " +
                                mods().string() + " or contain it.");
  }
  // An installed mod picked again is taken, by the usual sentence.
  auto again = install(mod("Pack").string());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "A mod named 'Pack' already exists in " + mods().string() + ".");
  // A mod unpacked one level too deep is installed beside its folder.
  auto inner = install(mod("Pack").string() + "/Inner");
  ASSERT_TRUE(inner) << inner.error();
  EXPECT_EQ(read_text(mod("Inner") / "romfs" / "a.bin"), "a");
  EXPECT_TRUE(fs::exists(mod("Pack") / "Inner" / "romfs" / "a.bin"));
  // Finding exactly two names also shows that no temporary copy or lock stayed. Iteration order is
  // unspecified, hence the sort.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(mods())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Inner", "Pack"}));
}

TEST_F(InstallTest, AFolderThatHoldsTheModsFolderBeforeItExistsIsRefused) {
  ASSERT_FALSE(fs::exists(mods()));
  // The refusal has to come before the mods folder is created, so the check cannot rely on that
  // folder existing.
  EXPECT_FALSE(install(play().string()));
  EXPECT_FALSE(fs::exists(mods()));
}

TEST_F(InstallTest, AFailedCopyLeavesNothingBehind) {
#ifdef _WIN32
  GTEST_SKIP() << "the path length limit differs on Windows";
#endif
  // The copy's paths are longer than the source's ("i" becomes "TAVO/mods"), so a source near
  // the system's path length limit copies its first files and then fails.
  write_text(source / "first.bin", "1");
  fs::path deep = source;
  while (deep.string().size() + 101 < 4090) deep /= std::string(100, 'd');
  // The loop stops between 3989 and 4089 characters and one last name fills the rest: from 4000, a
  // separator and 89 letters make 4090. Linux takes at most 4095 in a path; under "TAVO/mods" the
  // same path is at least 8 longer, 4098, and fails.
  deep /= std::string(4090 - deep.string().size() - 1, 'e');
  ASSERT_EQ(deep.string().size(), 4090u);
  write_text(deep.parent_path() / "x", "");
  fs::create_directories(deep);
  auto list = install(source.string());
  ASSERT_FALSE(list);
  EXPECT_TRUE(list.error().starts_with("cannot create ") || list.error().starts_with("cannot copy ")) << list.error();
  EXPECT_TRUE(fs::is_directory(mods()));
  EXPECT_TRUE(fs::is_empty(mods())) << "neither the mod nor its temporary copy or lock stays";
}

// The sweep takes only what an install leaves: a copy has its lock file beside it. A folder of
// the copies' name that the user made, with no lock file, stays with its files.
TEST_F(InstallTest, TheSweepRemovesOnlyWhatAnInstallLeft) {
  const std::string user = ".install-0123456789abcdef", killed = ".install-1111111111111111",
                    lock_only = ".install-2222222222222222", running = ".install-3333333333333333";
  write_text(mods() / user / "notes.txt", "mine");
  write_text(mods() / killed / "romfs" / "a.bin", "half");
  write_text(mods() / (killed + ".lock"), "");
  write_text(mods() / (lock_only + ".lock"), "");
  write_text(mods() / running / "romfs" / "a.bin", "copying");
  // Held here by the test, this lock makes the copy look like one still in progress; the other two
  // lock files exist but nobody holds them.
  auto held = platform::FileLock::try_take(mods() / (running + ".lock"));
  ASSERT_TRUE(held && held->held());
  fs::create_directories(mod("A"));

  sweep_stale_installs(mods());
  EXPECT_EQ(read_text(mods() / user / "notes.txt"), "mine");
  EXPECT_FALSE(tavo::testing::present(mods() / killed));
  EXPECT_FALSE(tavo::testing::present(mods() / (killed + ".lock")));
  EXPECT_FALSE(tavo::testing::present(mods() / (lock_only + ".lock")));
  EXPECT_EQ(read_text(mods() / running / "romfs" / "a.bin"), "copying");
  // Once released, the same copy counts as abandoned and the second sweep takes it.
  held->release();
  sweep_stale_installs(mods());
  EXPECT_FALSE(tavo::testing::present(mods() / running));
  EXPECT_EQ(read_text(mods() / user / "notes.txt"), "mine");
  ModsList listed = list();
  ASSERT_EQ(listed.mods.size(), 1u) << "the user's folder begins with '.', so it is no mod";
  EXPECT_EQ(listed.mods[0].folder, "A");
}

TEST(PartialInstall, OnlyAFailureRemovesTheTarget) {
  TempDir dir;
  write_text(dir / "t" / "a" / "b.bin", "x");
  // An empty status means success: it is passed through and the target is not touched.
  EXPECT_TRUE(remove_partial_install({}, dir / "t"));
  EXPECT_TRUE(fs::exists(dir / "t" / "a" / "b.bin"));
  EXPECT_EQ(remove_partial_install(fail("broke"), dir / "t").error(), "broke");
  EXPECT_FALSE(fs::exists(dir / "t"));
}

}  // namespace
}  // namespace tavo::mods::testing
