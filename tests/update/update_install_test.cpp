/*
 * These tests drive the install step of an update on real temporary folders and compare whole
 * folder trees, file bytes included, before and after. An install moves replaced and stale files
 * from the launcher's folder to update/old, puts the package's files in their place and keeps a
 * journal in update/ while it is under way. The journal's presence afterwards means that an undo
 * is still owed, which is why so many tests end by looking for it. A probe callback, called
 * between the install's steps, lets a test disturb or kill an install at a chosen point. The next
 * start is played by roll_back_interrupted_install or by clean_update_leftovers_in, which also
 * removes the update folder's leftovers.
 */
#include "update/update_install.hpp"

#include <gtest/gtest.h>

#include <map>

#include "main/layout.hpp"
#include "main/startup.hpp"
#include "platform/platform.hpp"
#include "support/temp_dir.hpp"
#include "update/install_journal.hpp"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tavo::update {
namespace {

using testing::TempDir;
using testing::present;
using testing::read_text;
using testing::write_text;
using Files = std::map<std::string, std::string>;

// Names are written with forward slashes in the tests and turned into the system's separator here,
// so one table serves both platforms.
void write_files(const fs::path& root, const Files& files) {
  for (const auto& [name, text] : files) write_text(root / fs::path(name).make_preferred(), text);
}

// Every file below `root` with its bytes, by generic relative path; `skip` names a top folder
// left out.
Files snapshot(const fs::path& root, const std::string& skip = "") {
  // A map sorts by name, so two snapshots compare equal whatever order the files were found in.
  Files files;
  for (const fs::path& file : list_files_recursive(root)) {
    const std::string name = file.generic_string();
    // The slash is added so that skipping "update" leaves out update/notes.txt but not a file such
    // as update-notes/x or a plain file named update.
    if (!skip.empty() && name.starts_with(skip + "/")) continue;
    files[name] = read_text(root / file);
  }
  return files;
}

TEST(ListFilesRecursive, SortedByComponentAndLinksAreFiles) {
  TempDir dir;
  // Compared as plain strings, "a-b" would come before "a/x", because '-' sorts below '/'.
  // Compared by component, the folder "a" comes before "a-b", so its whole content is listed
  // first.
  write_files(dir.path(), {{"a/x", ""}, {"a-b", ""}, {"a/deeper/y", ""}, {"b", ""}});
  // A folder without files adds no entry of its own.
  fs::create_directories(dir / "empty");
#ifndef _WIN32
  // The link to a folder must appear as one entry and not be walked, or the files of a/ would be
  // listed a second time under link-to-a/. The dangling link must appear although its target does
  // not exist.
  fs::create_directory_symlink(dir / "a", dir / "link-to-a");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
#endif
  std::vector<std::string> names;
  for (const auto& file : list_files_recursive(dir.path())) names.push_back(file.generic_string());
  std::vector<std::string> expected = {"a/deeper/y", "a/x", "a-b", "b"};
#ifndef _WIN32
  expected = {"a/deeper/y", "a/x", "a-b", "b", "dangling", "link-to-a"};
#endif
  EXPECT_EQ(names, expected);
  // A root that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(list_files_recursive(dir / "missing").empty());
}

TEST(KeptFromSweep, TheBuildsAndTheUpdatesOwnData) {
  // The mixed-case names show that the comparison ignores case, and the last two that __pycache__
  // is kept below the top level too, at different depths.
  for (const char* kept : {"update/old/x", "Update/x", "build/m3_applied.json", "setup/status.json", "work/logs/a",
                           "save/x", "mods/m/mod.json", "shader_cache/spirv/a", "upscalers/fsr3/a", "tools/build/zig",
                           "TOOLS/Build/x", "engine/__pycache__/a.pyc", "zq4/recomp/__pycache__/b.pyc"})
    EXPECT_TRUE(kept_from_sweep(fs::path(kept).make_preferred())) << kept;
  // These are near misses: tools/build is kept but the rest of tools is not, and a folder named
  // pycache without the underscores gets no protection.
  for (const char* swept : {"tools/report.py", "tools/python/python.exe", "engine/tavo_setup.py", "runtime/extra.dll",
                            "zq4/recomp/x.txt", "engine/pycache/a"})
    EXPECT_FALSE(kept_from_sweep(fs::path(swept).make_preferred())) << swept;
}

// The folders lie as in a real update: the unpacked package and the files set aside are both
// inside the launcher's own update folder. Snapshots of the launcher therefore skip "update", and
// update/old is checked on its own.
struct InstallCase {
  TempDir dir;
  fs::path launcher() const { return dir / "launcher"; }
  fs::path package() const { return dir / "launcher" / "update" / "stage" / "pkg"; }
  fs::path old() const { return dir / "launcher" / "update" / "old"; }
  // The default probe is empty, which the install has to accept. The result is a Status, so
  // callers test it before they read its error.
  Status apply(const InstallProbe& probe = {}) const { return apply_update(launcher(), package(), old(), probe); }
};

TEST(ApplyUpdate, ReplacedAndStaleFilesGoAside) {
  InstallCase in;
  // Each entry stands for one rule: a file that is replaced, stale files in folders the package
  // also has, a top-level file and a folder the package does not know, and kept content inside
  // folders that are otherwise swept.
  write_files(in.launcher(), {{"runtime/zq4_rt.dll", "old rt"}, {"runtime/extra.dll", "extra"}, {"readme.txt", "mine"},
                              {"notinpackage/x", "x"}, {"tools/build/zig/zig", "toolchain"},
                              {"tools/__pycache__/a.pyc", "cache"}, {"tools/report-old.py", "gone"},
                              {"engine/__pycache__/b.pyc", "cache"}, {"update/notes.txt", "n"}});
  write_files(in.package(), {{"runtime/zq4_rt.dll", "new rt"}, {"tools/report.py", "new report"},
                             {"engine/tavo_setup.py", "new engine"}, {"top.txt", "top"}});
  // A leftover of the previous update. It is missing from the expected content of old below, so an
  // install has to empty that folder before it fills it.
  write_text(in.old() / "earlier" / "x", "from the update before");
  ASSERT_TRUE(in.apply()) << in.apply().error();

  // The sweep reaches only folders the package brings. runtime/extra.dll is gone because the
  // package has a runtime folder, while notinpackage/x and readme.txt stay.
  EXPECT_EQ(snapshot(in.launcher(), "update"),
            (Files{{"engine/__pycache__/b.pyc", "cache"}, {"engine/tavo_setup.py", "new engine"},
                   {"notinpackage/x", "x"}, {"readme.txt", "mine"}, {"runtime/zq4_rt.dll", "new rt"},
                   {"tools/__pycache__/a.pyc", "cache"}, {"tools/build/zig/zig", "toolchain"},
                   {"tools/report.py", "new report"}, {"top.txt", "top"}}));
  EXPECT_EQ(snapshot(in.old()),
            (Files{{"runtime/extra.dll", "extra"}, {"runtime/zq4_rt.dll", "old rt"}, {"tools/report-old.py", "gone"}}));
  EXPECT_EQ(read_text(in.launcher() / "update" / "notes.txt"), "n");
  EXPECT_FALSE(present(in.launcher() / "update" / kJournalName));
}

TEST(ApplyUpdate, LanguagePacksAlreadyThereStay) {
  InstallCase in;
  write_files(in.launcher(), {{"Locales/de.json", "my german"}, {"Locales/it.json", "my italian"}});
  write_files(in.package(), {{"Locales/de.json", "package german"}, {"Locales/fr.json", "package french"}});
  ASSERT_TRUE(in.apply());
  // Language files break both usual rules: de.json is not replaced by the package's copy, and
  // it.json is not swept although the package has a Locales folder. Only the missing fr.json is
  // added.
  EXPECT_EQ(snapshot(in.launcher(), "update"),
            (Files{{"Locales/de.json", "my german"}, {"Locales/fr.json", "package french"}, {"Locales/it.json", "my italian"}}));
  EXPECT_TRUE(snapshot(in.old()).empty());
}

TEST(ApplyUpdate, APackageWithAnUpdateFolderIsRefused) {
  InstallCase in;
  // Placed as it is, this package would write into the folder that holds the files set aside. The
  // missing runtime folder below shows that the refusal comes before the first file is placed.
  write_files(in.package(), {{"update/old/x", "!"}, {"runtime/zq4_rt.dll", "rt"}});
  auto result = in.apply();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The package does not have the expected layout.");
  EXPECT_FALSE(present(in.launcher() / "runtime"));
}

TEST(ApplyUpdate, AFailureHalfWayRestoresEveryFileByteForByte) {
  InstallCase in;
  Files before;
  Files package;
  for (int i = 0; i < 20; ++i) {
    // The names run from aa/f10 to aa/f29. Those with an even i exist beforehand and are replaced,
    // the others are new, so the undo has both to move files back and to delete files.
    const std::string name = "aa/f" + std::to_string(10 + i);
    // Length and letter differ from file to file, from 100 times 'a' to 118 times 's', so a file
    // put back under the wrong name would show.
    if (i % 2 == 0) before[name] = std::string(100 + i, static_cast<char>('a' + i));
    package[name] = "new " + name;
  }
  // The explicit length is needed because the text starts with a zero byte, which would otherwise
  // end it at once. The 10 bytes are the nine characters and the literal's closing zero.
  before["aa/stale.bin"] = std::string("\0\1\2 stale", 10);
  // A plain file stands where zz/x needs a folder. The name sorts behind everything in aa/, so the
  // failure comes late, when there is work to undo.
  before["zz"] = "a file where the package has a folder";
  package["zz/x"] = "cannot be placed";
  write_files(in.launcher(), before);
  write_files(in.package(), package);
  auto result = in.apply();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("cannot create ")) << result.error();
  EXPECT_TRUE(result.error().ends_with(" Nothing was changed.")) << result.error();
  EXPECT_EQ(snapshot(in.launcher(), "update"), before);
  EXPECT_TRUE(snapshot(in.old()).empty());
  EXPECT_FALSE(present(in.launcher() / "update" / kJournalName));
}

TEST(ApplyUpdate, AnUndoThatFailsSaysSoAndKeepsTheRecord) {
  InstallCase in;
  const Files before = {{"a/one.txt", "old one"}, {"b/two.txt", "old two"}};
  write_files(in.launcher(), before);
  write_files(in.package(), {{"a/one.txt", "new one"}, {"b/two.txt", "new two"}});
  // Counts the probe's calls. The fourth is the moment described below, so an install that gains
  // or loses a step before it needs another number here.
  int calls = 0;
  // After b/two.txt went aside, a file takes the place of its folder: it can neither be
  // placed nor moved back.
  auto block = [&] {
    if (++calls != 4) return;
    // fs::remove deletes a folder only when it is empty, which b is once its single file has gone
    // aside.
    fs::remove(in.launcher() / "b");
    write_text(in.launcher() / "b", "in the way");
  };
  auto result = in.apply(block);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().find(" Nothing was changed."), std::string::npos) << result.error();
  EXPECT_NE(result.error().find("The earlier version could not be put back completely (cannot move "), std::string::npos)
      << result.error();
  EXPECT_NE(result.error().find(platform::path_text(in.old())), std::string::npos) << result.error();
  EXPECT_TRUE(present(in.launcher() / "update" / kJournalName));
  EXPECT_EQ(read_text(in.old() / "b" / "two.txt"), "old two");
  // The undo goes on past the file it cannot move: a/one.txt is back although b/two.txt is not.
  EXPECT_EQ(read_text(in.launcher() / "a" / "one.txt"), "old one");

  // A second install does not touch the record; once the way is clear, the next start puts
  // everything back.
  auto again = in.apply();
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().starts_with("An earlier update was not undone completely.")) << again.error();
  EXPECT_EQ(read_text(in.old() / "b" / "two.txt"), "old two");
  fs::remove(in.launcher() / "b");
  EXPECT_TRUE(roll_back_interrupted_install(in.launcher(), in.launcher() / "update" / kJournalName));
  EXPECT_EQ(snapshot(in.launcher(), "update"), before);
  EXPECT_FALSE(present(in.launcher() / "update" / kJournalName));
}

// The journal is always written whole, so a file at its name that does not parse as one records
// no install: an earlier version stored a release's archive under whatever name the release
// gave. It goes, and the start's sweep goes on.
TEST(RollBackInterruptedInstall, AFileThatIsNoJournalRecordsNoInstall) {
  for (const std::string& text : {std::string("{not json"), std::string("PK\x03\x04 an archive", 14)}) {
    TempDir dir;
    write_text(dir / "tools" / "python" / "python.exe", "");
    write_text(dir / "update" / kJournalName, text);
    write_text(dir / "update" / "old" / "runtime" / "zq4_rt.dll", "old");
    EXPECT_TRUE(roll_back_interrupted_install(dir.path(), dir / "update" / kJournalName)) << text;
    EXPECT_FALSE(present(dir / "update" / kJournalName)) << text;
    // The roll-back has removed the file, so it is written again to let the start's own clean-up
    // meet it as well.
    write_text(dir / "update" / kJournalName, text);
    // The settings go to a folder of their own, so nothing the clean-up does there can disturb the
    // check on the launcher's folder.
    TempDir settings;
    clean_update_leftovers_in(Site::at(Install::at(dir.path()), settings / "launcher.json"));
    EXPECT_FALSE(present(dir / "update")) << text;
  }
}

TEST(RollBackInterruptedInstall, AFileWhoseEarlierOneIsGoneIsKept) {
  TempDir dir;
  InstallJournal journal;
  journal.root = fs::path("update") / "stage";
  journal.old = fs::path("update") / "old";
  // The flag says whether an earlier file was there before the install: true means it was moved to
  // update/old, false means the install added the file.
  journal.files = {{"kept.txt", true}, {"added.txt", false}};
  write_text(dir / "kept.txt", "new, and the old one was cleaned away");
  write_text(dir / "added.txt", "new");
  // No update/old is made, so the earlier kept.txt cannot be put back. Deleting the new one would
  // leave no version at all, so it stays, while added.txt is removed as usual.
  fs::create_directories(dir / "update" / "stage");
  write_text(dir / "update" / kJournalName, *journal_text(journal));
  EXPECT_TRUE(roll_back_interrupted_install(dir.path(), dir / "update" / kJournalName));
  EXPECT_EQ(read_text(dir / "kept.txt"), "new, and the old one was cleaned away");
  EXPECT_FALSE(present(dir / "added.txt"));
}

#ifndef _WIN32
// The install killed after each of its steps: the next start leaves the old or the new version
// whole.
TEST(ApplyUpdate, AKillAtAnyPointLeavesTheOldOrTheNewVersionAfterTheNextStart) {
  const Files old_version = {{"tavo-launcher", "old launcher"}, {"runtime/zq4_rt.dll", "old rt"},
                             {"runtime/extra.dll", "stale"}, {"engine/tavo_setup.py", "old engine"},
                             {"tools/python/python.exe", "old python"}, {"zq4/a.txt", "old a"},
                             {"Locales/de.json", "mine"}, {"readme.txt", "mine"}};
  const Files package = {{"tavo-launcher", "new launcher"}, {"runtime/zq4_rt.dll", "new rt"},
                         {"engine/tavo_setup.py", "new engine"}, {"engine/extra.py", "new"},
                         {"tools/python/python.exe", "new python"}, {"zq4/a.txt", "new a"}, {"zq4/b.txt", "new b"},
                         {"Locales/de.json", "theirs"}};
  // The outcome of a full install is the package plus the user's own files, with the existing
  // language file winning. runtime/extra.dll is absent because it is stale.
  Files new_version = package;
  new_version["Locales/de.json"] = "mine";
  new_version["readme.txt"] = "mine";

  // A full run first counts the probe's calls, so the loop below follows the install when steps
  // are added or removed.
  int steps = 0;
  {
    InstallCase dry;
    write_files(dry.launcher(), old_version);
    write_files(dry.package(), package);
    ASSERT_TRUE(dry.apply([&steps] { ++steps; }));
    ASSERT_EQ(snapshot(dry.launcher(), "update"), new_version);
  }
  // Guards the loop: with a probe that is hardly called, it would pass while testing almost
  // nothing.
  ASSERT_GT(steps, 10);
  // The extra round, steps + 1, is never reached by the probe, so that install runs to its end and
  // must give the new version.
  for (int kill_at = 1; kill_at <= steps + 1; ++kill_at) {
    InstallCase in;
    write_files(in.launcher(), old_version);
    write_files(in.package(), package);
    // The install runs in a child process so that it can die without taking the test along. Its
    // work is on disk, where the parent then finds it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int calls = 0;
      (void)in.apply([&] {
        // _Exit runs no destructors, so the child neither tidies up the install nor deletes the
        // temporary folder the parent still needs.
        if (++calls == kill_at) std::_Exit(0);
      });
      std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    clean_update_leftovers_in(Site::at(Install::at(in.launcher()), in.dir / "settings" / "launcher.json"));
    // Nothing of the start's own, such as a lock, lands in the launcher's folder.
    Files after = snapshot(in.launcher(), "update");
    // Even a kill at the last step gives the old version: the install counts as done only once its
    // journal is gone, and until then the next start undoes it.
    const Files& expected = kill_at <= steps ? old_version : new_version;
    EXPECT_EQ(after, expected) << "killed at step " << kill_at << " of " << steps;
    EXPECT_FALSE(present(in.launcher() / "update" / kJournalName)) << kill_at;
  }
}
#endif

}  // namespace
}  // namespace tavo::update
