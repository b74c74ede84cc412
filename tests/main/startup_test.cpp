/*
 * Exercises start-up and window-close handling against real folders and processes. The folder
 * tests build a temporary tree, in which a python.exe under tools/python marks a release package,
 * run the clean-up and look at what is left in update. The state tests register the managed
 * records in an App and read them back by type. The window tests use the setup record among them,
 * whose cancel flag and process id are what the destroyed event acts on.
 */
#include "main/startup.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "fsr/fsr_state.hpp"
#include "main/layout.hpp"
#include "platform/children.hpp"
#include "platform/platform.hpp"
#include "play/play_state.hpp"
#include "setup/setup_state.hpp"
#include "streamline/download_status.hpp"
#include "support/eventually.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"
#include "update/update_state.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

void make_release_package(const fs::path& exe_folder) {
  write_text(exe_folder / "tools" / "python" / "python.exe", "");
}

// The launcher in `exe_folder`, its settings file in a folder of its own.
Site site_of(const fs::path& exe_folder, const TempDir& settings) {
  return Site::at(Install::at(exe_folder), settings / "launcher.json");
}

TEST(InstallMode, ReleasePackageOnlyWhenPythonIsARegularFile) {
  TempDir dir;
  EXPECT_FALSE(packaged_tools_dir_in(dir.path()));
  fs::create_directories(dir / "tools" / "python" / "python.exe");  // a folder does not count
  EXPECT_FALSE(packaged_tools_dir_in(dir.path()));
  // The folder has to go first, since a file cannot be written under a name that a folder holds.
  fs::remove(dir / "tools" / "python" / "python.exe");
  make_release_package(dir.path());
  auto tools = packaged_tools_dir_in(dir.path());
  ASSERT_TRUE(tools);
  EXPECT_EQ(*tools, dir / "tools");
}

TEST(ExeDir, IsTheFolderOfTheRunningExecutable) {
  fs::path dir = exe_dir();
  EXPECT_TRUE(fs::is_directory(dir)) << dir;
}

// One layout of the update folder and what the clean-up must make of it. Names are relative to
// update, and a name in neither stay nor gone is not checked. With release false no python.exe is
// written, so the folder counts as a repository checkout.
struct LeftoverCase {
  const char* name;
  bool release;
  std::vector<std::string> folders;
  std::vector<std::string> files;
  std::vector<std::string> stay;
  std::vector<std::string> gone;
  // The folder itself goes only once it is empty: old and a.part alone take it with them, while
  // one notes.txt keeps it.
  bool update_stays;
};

TEST(CleanUpdateLeftovers, Cases) {
  // old/x gives old some content, so its removal has to be recursive. Case matters in the
  // extension, and std::filesystem reads .part as a name without one, so of A.PART, .part and
  // b.part only b.part goes.
  const LeftoverCase cases[] = {
      {"old, stage, a part file and notes", true, {"old/x", "stage/y"}, {"launcher.zip.part", "notes.txt"},
       {"notes.txt"}, {"old", "stage", "launcher.zip.part"}, true},
      {"only old and a part file", true, {"old"}, {"a.part"}, {}, {"old", "a.part"}, false},
      {"upper-case and bare extension stay", true, {}, {"A.PART", ".part", "b.part"}, {"A.PART", ".part"},
       {"b.part"}, true},
      {"a folder with the extension stays", true, {"dir.part/inner"}, {}, {"dir.part"}, {}, true},
      {"repository checkout touches nothing", false, {"old", "stage"}, {"a.part"}, {"old", "stage", "a.part"},
       {}, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    TempDir settings;
    if (c.release) make_release_package(dir.path());
    fs::path update = dir / "update";
    fs::create_directories(update);
    for (const auto& f : c.folders) fs::create_directories(update / f);
    for (const auto& f : c.files) write_text(update / f, "x");
    clean_update_leftovers_in(site_of(dir.path(), settings));
    EXPECT_EQ(fs::exists(update), c.update_stays) << c.name;
    for (const auto& s : c.stay) EXPECT_TRUE(fs::exists(update / s)) << c.name << ": " << s;
    for (const auto& g : c.gone) EXPECT_FALSE(fs::exists(update / g)) << c.name << ": " << g;
  }
}

TEST(CleanUpdateLeftovers, UpdateAsAFileIsLeftAlone) {
  TempDir dir;
  TempDir settings;
  make_release_package(dir.path());
  write_text(dir / "update", "not a folder");
  clean_update_leftovers_in(site_of(dir.path(), settings));
  EXPECT_TRUE(fs::is_regular_file(dir / "update"));
}

TEST(CleanUpdateLeftovers, StaleJournalTemporariesGoAndAFreshOneStays) {
  TempDir dir;
  // Without the package the folder would count as a checkout, and the stale file would stay too.
  make_release_package(dir.path());
  const fs::path update = dir / "update";
  // What a journal write cut off by a kill leaves; the fresh one may be a write in progress.
  const fs::path stale = update / "install-journal.json.0123456789abcdef.tmp";
  const fs::path fresh = update / "install-journal.json.fedcba9876543210.tmp";
  write_text(stale, "half");
  write_text(fresh, "half");
  // Both names have the same form, so the write time decides which file goes.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  TempDir settings;
  clean_update_leftovers_in(site_of(dir.path(), settings));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
}

// Comparing exact JSON text also checks the field order and the difference between null and an
// empty string.
TEST(ManagedState, InitialRecords) {
  App app;
  register_managed_states(app);
  auto play = app.state<PlayState>();
  ASSERT_TRUE(play);
  EXPECT_EQ(compact(to_json(play->status)),
            R"({"state":"idle","code":null,"crashed":false,"files":[],"message":""})");
  auto setup = app.state<setup::Shared>();
  ASSERT_TRUE(setup);
  EXPECT_EQ(compact(to_json(setup->status)), R"({"state":"","step":"","done":0,"total":0,"message":""})");
  EXPECT_EQ(setup->pid.load(), 0u);
  EXPECT_FALSE(setup->cancel.load());
  auto update = app.state<update::Shared>();
  ASSERT_TRUE(update);
  EXPECT_EQ(compact(to_json(update->status)),
            R"({"state":"","phase":"","done":0,"total":0,"message":"","version":"","rebuild":null,"rebuild_reason":""})");
  ASSERT_TRUE(app.state<streamline::Shared>());
  ASSERT_TRUE(app.state<fsr::Shared>());
  // The casts bring both pointers to their common base so that the addresses can be compared: one
  // shared object would mix the progress of two downloads.
  EXPECT_NE(static_cast<DownloadShared*>(app.state<streamline::Shared>().get()),
            static_cast<DownloadShared*>(app.state<fsr::Shared>().get()));
  EXPECT_EQ(compact(to_json(app.state<fsr::Shared>()->status)),
            R"({"state":"","phase":"","done":0,"total":0,"message":""})");
}

TEST(WindowDestroyed, SetsCancelOnlyForTheDestroyedEvent) {
  App app;
  register_managed_states(app);
  auto setup = app.state<setup::Shared>();
  // This check must come before the destroyed event, because nothing here clears the flag once it
  // is set.
  on_window_destroyed(app, shell::WindowEvent::other);
  EXPECT_FALSE(setup->cancel.load());
  on_window_destroyed(app, shell::WindowEvent::destroyed);  // pid 0: nothing is started
  EXPECT_TRUE(setup->cancel.load());
}

TEST(WindowDestroyed, EndsTheBuildsWholeProcessTree) {
  App app;
  register_managed_states(app);
  platform::ProcessSpec spec;
  spec.no_window = true;
#ifdef _WIN32
  // The test child starts a sleeping grandchild and writes its id as its first line.
  spec.program = testing::test_child();
  spec.args = {"tree"};
  spec.out = platform::Stdio::pipe;
  auto child = platform::start_process(spec);
  ASSERT_TRUE(child) << child.error();
  // Reading the line also waits until the grandchild exists, so the kill cannot come before it.
  const std::string first = testing::read_line(*child);
  ASSERT_FALSE(first.empty()) << "no grandchild id";
  uint32_t grandchild = static_cast<uint32_t>(std::stoul(first));
  const int killed = 1;  // what taskkill /F leaves
#else
  TempDir dir;
  auto pid_file = dir / "grandchild.pid";
  spec.program = "/bin/sh";
  // The second sh becomes $0, which makes the file path $1. The final wait keeps the shell alive
  // as the parent of the sleep.
  spec.args = {"-c", "sleep 60 & echo $! > \"$1\"; wait", "sh", pid_file.string()};
  auto child = platform::start_process(spec);
  ASSERT_TRUE(child) << child.error();
  // The redirection creates the file before echo fills it, so the test waits for content, not for
  // existence.
  ASSERT_TRUE(testing::eventually([&] { return !testing::read_text(pid_file).empty(); })) << "no grandchild id";
  uint32_t grandchild = static_cast<uint32_t>(std::stoul(testing::read_text(pid_file)));
  // A process ended by signal 9, SIGKILL, is reported as 137, the way a shell does it.
  const int killed = 128 + 9;
#endif
  auto setup = app.state<setup::Shared>();
  ASSERT_TRUE(setup);
  setup->pid.store(child->id());

  on_window_destroyed(app, shell::WindowEvent::destroyed);
  // The exact code shows that the child was killed; a shell whose sleep ran out would return 0.
  EXPECT_EQ(child->wait(), killed);
  // The grandchild is not this process's own child and cannot be waited for, so its id is polled.
  EXPECT_TRUE(testing::eventually([&] { return testing::process_gone(grandchild); })) << "the grandchild ended";
}

}  // namespace
}  // namespace tavo
