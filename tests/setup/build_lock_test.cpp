// One build at a time for a play folder across launcher processes: the worker holds the play
// folder's build lock for its whole run, and a launcher that finds it held refuses to start.
#include <gtest/gtest.h>

#include "platform/children.hpp"
#include "setup/setup_fixture.hpp"
#include "support/read_only_file.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LockHolder;
using testing::Mode;
using testing::SetupLauncher;

class BuildLock : public ::testing::Test {};

TEST_F(BuildLock, ABuildInAnotherLauncherIsRefusedUntilThatProcessEnds) {
  SetupLauncher l(Mode::checkout);
  LockHolder other(l.play / "work" / "build.lock");
  ASSERT_EQ(other.answer(), "locked");
  Status refused = l.start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Another launcher window is building the game in " + l.play.string() +
                                 ". Wait until the build has finished.");
  EXPECT_EQ(l.status().state, "");
  EXPECT_TRUE(l.shell.events().empty());

  other.end();
  Status started = l.start();
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(l.wait_for_worker(30s));
  EXPECT_EQ(l.status().state, "done") << l.status().message;
}

TEST_F(BuildLock, TheWorkerHoldsTheLockForItsWholeRunAndLetsGoAtItsEnd) {
  SetupLauncher l(Mode::checkout);
  l.scenario({{"actions", {{{"hang", true}}}}});
  ASSERT_TRUE(l.start());
  {
    LockHolder other(l.play / "work" / "build.lock");
    EXPECT_EQ(other.answer(), "busy");
  }
  setup::cancel_setup(*l.shared);
  ASSERT_TRUE(l.wait_for_worker(30s));
  EXPECT_EQ(l.status().state, "cancelled");
  LockHolder after(l.play / "work" / "build.lock");
  EXPECT_EQ(after.answer(), "locked");
}

// A lock file that cannot be written still locks; something at its name that cannot be opened
// as a file counts as held, so no build starts.
TEST_F(BuildLock, AReadOnlyLockFileLocksAndOneThatCannotBeOpenedRefusesTheBuild) {
  SetupLauncher l(Mode::checkout);
  const fs::path lock = l.play / "work" / "build.lock";
  {
    testing::ReadOnlyFile read_only(lock);
    l.scenario({{"actions", {{{"hang", true}}}}});
    ASSERT_TRUE(l.start());
    LockHolder other(lock);
    EXPECT_EQ(other.answer(), "busy");
    setup::cancel_setup(*l.shared);
    ASSERT_TRUE(l.wait_for_worker(30s));
  }
  fs::remove(lock);
  fs::create_directories(lock);
  Status refused = l.start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Another launcher window is building the game in " + l.play.string() +
                                 ". Wait until the build has finished.");
}

}  // namespace
}  // namespace tavo
