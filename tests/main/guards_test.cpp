/*
 * Tests the refusals that stand in front of work on the launcher's folders: a game or a build that
 * is running, and a disk with too little room. The busy guard reads two states kept in the App,
 * each under its own mutex, so its order and its locking are both tested. The disk check is tested
 * in parts, with figures passed in where the result has to be exact, and then against a real
 * volume.
 */
#include "main/guards.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "main/startup.hpp"
#include "play/play_state.hpp"
#include "setup/setup_state.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr uint64_t kGiB = 1073741824ull;

void set_states(App& app, const std::string& game, const std::string& setup) {
  app.state<PlayState>()->status.state = game;
  app.state<setup::Shared>()->status.state = setup;
}

TEST(BusyGuard, GameFirstThenBuild) {
  App app;
  register_managed_states(app);
  struct Case {
    const char* game;
    const char* setup;
    const char* refusal;  // null: allowed
  };
  // When both run, the game is named first. Every state other than exactly "running" lets the work
  // go on, finished and failed ones included.
  const Case cases[] = {
      {"running", "running", "Close the game first."},
      {"running", "", "Close the game first."},
      {"idle", "running", "Wait until the build has finished."},
      {"exited", "running", "Wait until the build has finished."},
      {"idle", "", nullptr},
      {"exited", "done", nullptr},
      {"exited", "cancelled", nullptr},
      {"exited", "error", nullptr},
      {"Running", "RUNNING", nullptr},  // only the exact state counts
  };
  for (const auto& c : cases) {
    set_states(app, c.game, c.setup);
    Status verdict = ensure_not_busy(app);
    if (c.refusal) {
      ASSERT_FALSE(verdict) << c.game << " " << c.setup;
      EXPECT_EQ(verdict.error(), c.refusal);
    } else {
      EXPECT_TRUE(verdict) << c.game << " " << c.setup;
    }
  }
}

TEST(BusyGuard, NeverHoldsOneLockWhileTakingTheOther) {
  App app;
  register_managed_states(app);
  set_states(app, "idle", "running");
  auto play = app.state<PlayState>();
  auto setup = app.state<setup::Shared>();
  // A job that holds the setup lock and then wants the game lock: a guard that kept the game
  // lock while waiting for the setup lock would deadlock with it.
  std::promise<void> setup_held;
  std::thread job([&] {
    std::lock_guard setup_lock(setup->status_mutex);
    setup_held.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard game_lock(play->mutex);
  });
  // Without this wait the guard could finish before the job holds the setup lock, and the test
  // would prove nothing.
  setup_held.get_future().wait();
  auto verdict = std::async(std::launch::async, [&] { return ensure_not_busy(app); });
  // The guard should wait only for the job's pause of 100 ms and its brief use of the game lock,
  // so ten seconds leaves ample room on a slow machine.
  ASSERT_EQ(verdict.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(verdict.get().error(), "Wait until the build has finished.");
  job.join();
}

TEST(FreeDiskSpace, MeasuresTheNearestExistingAncestor) {
  TempDir dir;
  FreeSpace here = free_disk_space(dir.path());
  ASSERT_TRUE(here.measured);
  // None of the three folders exists, so the walk up ends at the temporary folder measured above.
  FreeSpace below = free_disk_space(dir / "not" / "yet" / "made");
  ASSERT_TRUE(below.measured);
  // Same volume; the figure may move a little between the two calls.
  EXPECT_NEAR(static_cast<double>(below.bytes), static_cast<double>(here.bytes), 64.0 * 1024 * 1024);
  // A relative path whose every part is missing has nothing to measure.
  EXPECT_FALSE(free_disk_space("no-such-top-folder-for-tavo/x").measured);
}

TEST(DiskSpace, Verdicts) {
  const fs::path target = "/games/TAVO";
  const auto two_point_four = static_cast<uint64_t>(2.4 * static_cast<double>(kGiB));
  // Both figures are rounded for the text only: 2.4 GB free is shown as 2 GB, but the comparison
  // is made in bytes.
  Status short_of_room = disk_space_verdict(target, 3 * kGiB, "building the game", {true, two_point_four});
  ASSERT_FALSE(short_of_room);
  EXPECT_EQ(short_of_room.error(),
            "Not enough disk space: building the game needs about 3 GB, and only 2 GB is free where it goes "
            "(/games/TAVO). Free some space or choose another folder on the Game files step.");
  // Exactly as much as needed is enough.
  EXPECT_TRUE(disk_space_verdict(target, 3 * kGiB, "building the game", {true, 3 * kGiB}));
  // A volume that could not be measured does not block the job, even with its figure at 0.
  EXPECT_TRUE(disk_space_verdict(target, 3 * kGiB, "building the game", {false, 0}));
}

TEST(DiskSpace, GigabyteFigures) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  // Rounded to the nearest whole: 1.4 gives 1, 1.6 gives 2, and a third of a gigabyte gives 0.
  const Case cases[] = {{0, "0 GB"},
                        {3 * kGiB, "3 GB"},
                        {static_cast<uint64_t>(1.4 * static_cast<double>(kGiB)), "1 GB"},
                        {static_cast<uint64_t>(1.6 * static_cast<double>(kGiB)), "2 GB"},
                        {40 * kGiB, "40 GB"},
                        {kGiB / 3, "0 GB"}};
  for (const auto& c : cases) EXPECT_EQ(gb_text(c.bytes), c.text) << c.bytes;
}

TEST(DiskSpace, RealVolumeRefusesAnImpossibleJob) {
  TempDir dir;
  EXPECT_TRUE(ensure_disk_space(dir / "new", 0, "unpacking the .nup"));
  // No volume has 2^64 - 1 bytes free, so this is refused on every machine.
  Status refused = ensure_disk_space(dir / "new", UINT64_MAX, "unpacking the .nup");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("unpacking the .nup needs about"), std::string::npos);
}

}  // namespace
}  // namespace tavo
