// Two launchers of one release package: a self-update in one replaces the files that builds and
// games of the other use, so while it runs the other starts neither, and while the other builds
// or plays no update starts.
#include <gtest/gtest.h>

#include <chrono>

#include "fetch/loopback_server.hpp"
#include "main/sha256.hpp"
#include "platform/children.hpp"
#include "play/play_fixture.hpp"
#include "setup/setup_fixture.hpp"
#include "update/update_guard.hpp"
#include "update/update_job.hpp"
#include "update/update_lock.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TestChild;

constexpr const char* kSetupRunning = "Setup is running. Wait for it or pause it first.";
constexpr const char* kGameRunning = "The game is running. Close it first.";

// The self-update of the launcher in `exe` (settings file `settings`) started in another
// process, from `base`; its first line is "downloading" or "ended: <why>".
std::vector<std::string> update_args(const fs::path& exe, const fs::path& settings, const std::string& base,
                                     const std::string& package, uint64_t size, const std::string& sha256) {
  return {"update", platform::path_text(exe), platform::path_text(settings), base, base + package,
          std::to_string(size), sha256};
}

// A start that no build or game holds off goes on to its download, which finds no server.
std::vector<std::string> update_without_server(const fs::path& exe, const fs::path& settings) {
  return update_args(exe, settings, "http://127.0.0.1:9", "/pkg.zip", 1, std::string(64, 'a'));
}

TEST(UpdateAcrossLaunchers, AGameOfAnotherLauncherHoldsOffAnUpdate) {
  testing::PlayLauncher l(true);
  const fs::path settings = l.dir / "settings" / "launcher.json";
  const fs::path hold = l.dir / "hold";
  testing::write_text(hold, "");
  l.scenario(Json{{"hold", hold.string()}});
  ASSERT_TRUE(l.call("play").ok);
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(l.play / "standin-game.json"); }));
  {
    TestChild other(update_without_server(l.exe_dir, settings));
    EXPECT_EQ(other.line(), std::string("ended: ") + kGameRunning);
  }
  fs::remove(hold);
  l.wait_for_end();
  TestChild after(update_without_server(l.exe_dir, settings));
  EXPECT_NE(after.line(), std::string("ended: ") + kGameRunning) << "the game's end let go of its lock";
}

TEST(UpdateAcrossLaunchers, ABuildOfAnotherLauncherHoldsOffAnUpdate) {
  testing::SetupLauncher l(testing::Mode::release);
  const fs::path settings = l.dir / "settings" / "launcher.json";
  l.scenario({{"actions", {{{"hang", true}}}}});
  ASSERT_TRUE(l.start());
  {
    TestChild other(update_without_server(l.exe, settings));
    EXPECT_EQ(other.line(), std::string("ended: ") + kSetupRunning);
  }
  setup::cancel_setup(*l.shared);
  ASSERT_TRUE(l.wait_for_worker(30s));
  TestChild after(update_without_server(l.exe, settings));
  EXPECT_NE(after.line(), std::string("ended: ") + kSetupRunning) << "the build's end let go of its lock";
}

// What a build or a game holds: either held elsewhere refuses this launcher's update with its
// sentence.
TEST(UpdateAcrossLaunchers, TheSetupOrGameLockHeldElsewhereRefusesAnUpdate) {
  testing::PlayLauncher l(true);
  update::Release release;
  release.version = "9.0.0";
  release.asset_url = "https://example.invalid/pkg.zip";
  for (const auto& [kind, sentence] : {std::pair{JobKind::setup, kSetupRunning}, std::pair{JobKind::game, kGameRunning}}) {
    testing::LockHolder other(job_lock(l.site(), kind, l.exe_dir).job, platform::LockMode::shared);
    ASSERT_EQ(other.answer(), "locked");
    auto shared = l.app.state<update::Shared>();
    Status refused = update::start_update(l.app, shared, *l.app.state<setup::Shared>(), *l.app.state<PlayState>(),
                                          release, l.site());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), sentence);
    EXPECT_EQ(update::update_status(*shared).state, "idle");
    // Nothing of the update is left held: the other lock is free again.
    const JobKind other_kind = kind == JobKind::setup ? JobKind::game : JobKind::setup;
    testing::LockHolder alone(job_lock(l.site(), other_kind, l.exe_dir).job);
    EXPECT_EQ(alone.answer(), "locked");
    testing::LockHolder update(update::update_lock(l.site(), l.exe_dir).job);
    EXPECT_EQ(update.answer(), "locked");
  }
}

TEST(UpdateAcrossLaunchers, AnUpdateOfAnotherLauncherHoldsOffBuildsAndGames) {
  testing::PlayLauncher l(true);
  const fs::path settings = l.dir / "settings" / "launcher.json";
  const std::string bytes(400000, 'p');
  testing::write_text(l.dir / "served" / "pkg.zip", bytes);
  testing::LoopbackServer server(l.dir / "served", {"pkg.zip"});
  TestChild updating(update_args(l.exe_dir, settings, server.base(), "/pkg.zip", bytes.size(), sha256_hex(bytes)));
  ASSERT_EQ(updating.line(), "downloading");

  setup::ToolProbe probe{setup::ToolProbe::Options{}};
  auto setup_state = l.app.state<setup::Shared>();
  auto start_setup = [&] { return setup::start_setup(l.app, setup_state, setup::SetupSite{l.site(), &probe}); };
  Status build = start_setup();
  ASSERT_FALSE(build);
  EXPECT_EQ(build.error(), update::kBeingUpdated);
  {
    std::lock_guard lock(setup_state->status_mutex);
    EXPECT_EQ(setup_state->status.state, "");
  }
  testing::Answer game = l.call("play");
  EXPECT_FALSE(game.ok);
  EXPECT_EQ(game.body, update::kBeingUpdated);
  EXPECT_FALSE(fs::exists(l.play / "drav.ini")) << "refused before any file is touched";

  updating.end();
  server.release();
  EXPECT_TRUE(l.call("play").ok);
  l.wait_for_end();
  build = start_setup();
  ASSERT_FALSE(build) << "no dump is set";
  EXPECT_NE(build.error(), update::kBeingUpdated);
}

}  // namespace
}  // namespace tavo
