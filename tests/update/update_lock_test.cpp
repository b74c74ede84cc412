// Two launchers of one release package: a self-update holds its lock from the download to the
// end of the install, so the other one's start-up neither rolls back nor sweeps what it uses,
// and the other one's start_update is refused. A killed launcher's lock goes with it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "fetch/loopback_server.hpp"
#include "main/sha256.hpp"
#include "main/startup.hpp"
#include "main/system_helpers.hpp"
#include "platform/children.hpp"
#include "support/eventually.hpp"
#include "support/layouts.hpp"
#include "support/read_only_file.hpp"
#include "support/temp_dir.hpp"
#include "update/install_journal.hpp"
#include "update/update_download.hpp"
#include "update/update_job.hpp"
#include "update/update_lock.hpp"

namespace tavo::update {
namespace {

namespace fs = std::filesystem;
using testing::present;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

constexpr const char* kHeldElsewhere = "Another launcher window is updating this launcher. Wait until it has finished.";

// A release package, and this process's own launcher state beside the other process.
struct TwoLaunchers {
  TempDir dir;
  App app;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  setup::Shared setup;
  PlayState play;
  bool started = false;

  TwoLaunchers() { testing::make_release_package(launcher()); }
  ~TwoLaunchers() {
    if (started) (void)testing::eventually([&] { return update_status(*shared).state != "running" && shared.use_count() == 1; });
  }
  fs::path launcher() const { return dir / "launcher"; }
  fs::path update() const { return launcher() / "update"; }
  fs::path settings() const { return dir / "settings" / "launcher.json"; }
  Site site() const { return Site::at(Install::at(launcher()), settings()); }
  fs::path update_lock_file() const { return update_lock(site(), launcher()).job; }

  Status start(const Release& release) {
    Status result = start_update(app, shared, setup, play, release, site());
    started = started || result.ok();
    return result;
  }
};

// A package that the server sends half of, then holds until released; the release names it.
struct HeldPackage {
  explicit HeldPackage(TwoLaunchers& f) : server((write_text(f.dir / "served" / "pkg.zip", bytes), f.dir / "served"), {"pkg.zip"}) {
    f.app.set_hosting(server.hosting());
    release.version = "9.0.0";
    release.name = "v9.0.0";
    release.asset_name = "tavo-do2-recomp-9.0.0.zip";
    release.asset_url = server.base() + "/pkg.zip";
    release.size = bytes.size();
    release.sha256 = sha256_hex(bytes);
  }
  const std::string bytes = std::string(400000, 'p');
  testing::LoopbackServer server;
  Release release;
};

// The update in another process, from the server of `package`; "downloading" once it has bytes.
testing::TestChild update_elsewhere(const TwoLaunchers& f, const HeldPackage& package) {
  return testing::TestChild({"update", platform::path_text(f.launcher()), platform::path_text(f.settings()),
                             package.server.base(), package.release.asset_url,
                             std::to_string(package.release.size), package.release.sha256});
}

// The lock file as the update of the other launcher finds it: none yet, or one made read-only
// and, where this system allows, immutable.
TEST(UpdateLock, ARunningUpdateOfAnotherLauncherIsNeitherSweptNorStartedAgain) {
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "a read-only lock file" : "a new lock file");
    TwoLaunchers f;
    HeldPackage package(f);
    testing::LoopbackServer& server = package.server;
    const Release& release = package.release;
    std::optional<testing::ReadOnlyFile> spoiled;
    if (read_only) spoiled.emplace(f.update_lock_file());

    testing::TestChild child = update_elsewhere(f, package);
    ASSERT_EQ(child.line(), "downloading");
    const fs::path part = f.update() / (std::string(kArchiveName) + ".part");
    ASSERT_TRUE(present(part));

    // This launcher's start meanwhile: the other one's download is left alone.
    clean_update_leftovers_in(f.site());
    EXPECT_TRUE(present(part));
    Status refused = f.start(release);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kHeldElsewhere);
    EXPECT_EQ(update_status(*f.shared).state, "idle");

    // Killed, its lock goes with it: the next start sweeps, and an update may start here.
    child.end();
    server.release();
    clean_update_leftovers_in(f.site());
    EXPECT_FALSE(present(part));
    ASSERT_TRUE(f.start(release));
    EXPECT_TRUE(testing::eventually([&] { return update_status(*f.shared).state != "running"; }));
  }
}

// Something at the lock's name that is no file of ours counts as a lock someone holds: no update
// starts and the start-up sweep touches nothing.
TEST(UpdateLock, ALockThatCannotBeOpenedStopsUpdatesAndTheSweep) {
  TwoLaunchers f;
  fs::create_directories(f.update_lock_file());
  write_text(f.update() / "old" / "runtime" / "zq4_rt.dll", "old rt");
  write_text(f.update() / "package.zip.part", "half");
  clean_update_leftovers_in(f.site());
  EXPECT_TRUE(present(f.update() / "old" / "runtime" / "zq4_rt.dll"));
  EXPECT_TRUE(present(f.update() / "package.zip.part"));
  Release release;
  release.version = "9.0.0";
  release.asset_url = "https://example.invalid/pkg.zip";
  Status refused = f.start(release);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kHeldElsewhere);
}

// Another launcher's start-up sweep holds the update lock for a moment: an update started
// meanwhile waits for it and is not refused.
TEST(UpdateLock, AStartUpSweepOfAnotherLauncherDelaysAnUpdateAndRefusesNone) {
  TwoLaunchers f;
  const JobLock lock = update_lock(f.site(), f.launcher());
  const fs::path hold = f.dir / "hold";
  write_text(hold, "");
  testing::TestChild sweeper({"sweep", platform::path_text(lock.job), platform::path_text(lock.gate),
                              platform::path_text(hold)});
  ASSERT_EQ(sweeper.line(), "holding");
  Release release;
  release.version = "9.0.0";
  release.asset_url = "https://example.invalid/pkg.zip";  // no checksum: the run ends at once
  auto started = std::async(std::launch::async, [&] { return f.start(release); });
  ASSERT_TRUE(testing::eventually([&] { return testing::someone_waits_to_lock(lock.gate); }));
  fs::remove(hold);
  Status result = started.get();
  EXPECT_TRUE(result) << result.error();
  EXPECT_EQ(sweeper.line(), "released");
}

// An install that another launcher is carrying out has its journal on disk: the roll-back at
// start waits for a launcher that holds no lock, as after a crash.
TEST(UpdateLock, AnInstallInProgressIsNotRolledBackUntilItsLauncherHasGone) {
  TwoLaunchers f;
  const fs::path rt = fs::path("runtime") / "zq4_rt.dll";
  // Half an install: the new runtime in place, the old one moved aside, the rest still staged.
  InstallJournal journal;
  journal.root = fs::path("update") / "stage";
  journal.old = fs::path("update") / "old";
  journal.files = {{rt, true}, {fs::path("engine") / "tavo_setup.py", true}};
  write_text(f.update() / kJournalName, *journal_text(journal));
  write_text(f.launcher() / rt, "new rt");
  write_text(f.update() / "old" / rt, "old rt");
  write_text(f.launcher() / "engine" / "tavo_setup.py", "old engine");
  write_text(f.update() / "stage" / "engine" / "tavo_setup.py", "new engine");
  write_text(f.update() / "package.zip.part", "half");

  {
    testing::LockHolder other(f.update_lock_file());
    ASSERT_EQ(other.answer(), "locked");
    clean_update_leftovers_in(f.site());
    EXPECT_EQ(read_text(f.launcher() / rt), "new rt");
    EXPECT_EQ(read_text(f.update() / "old" / rt), "old rt");
    EXPECT_TRUE(present(f.update() / kJournalName));
    EXPECT_TRUE(present(f.update() / "stage" / "engine" / "tavo_setup.py"));
    EXPECT_TRUE(present(f.update() / "package.zip.part"));
  }

  clean_update_leftovers_in(f.site());
  EXPECT_EQ(read_text(f.launcher() / rt), "old rt");
  EXPECT_EQ(read_text(f.launcher() / "engine" / "tavo_setup.py"), "old engine");
  EXPECT_FALSE(present(f.update()));
  // The lock lies with the launcher's settings, never in its folder.
  EXPECT_TRUE(present(f.update_lock_file()));
  EXPECT_FALSE(lies_within(f.update_lock_file(), f.launcher()));
}

// This process's own runs follow one another at once: the lock is let go before the end is told.
TEST(UpdateLock, ARunOfThisLauncherHoldsTheLockUntilItsEnd) {
  TwoLaunchers f;
  HeldPackage package(f);
  testing::LoopbackServer& server = package.server;
  const Release& release = package.release;
  ASSERT_TRUE(f.start(release));
  ASSERT_TRUE(testing::eventually([&] { return update_status(*f.shared).done > 0; }));
  {
    testing::LockHolder other(f.update_lock_file());
    EXPECT_EQ(other.answer(), "busy");
  }
  cancel_update(*f.shared);
  server.release();
  ASSERT_TRUE(testing::eventually([&] { return update_status(*f.shared).state != "running"; }));
  EXPECT_EQ(update_status(*f.shared).message, "Update cancelled.");
  Status again = f.start(release);
  EXPECT_TRUE(again) << (again ? "" : again.error());
  // Ended here, while the server that it fetches from is still there.
  cancel_update(*f.shared);
  EXPECT_TRUE(testing::eventually([&] { return update_status(*f.shared).state != "running"; }));
}

}  // namespace
}  // namespace tavo::update
