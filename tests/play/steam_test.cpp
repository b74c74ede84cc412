// The Steam commands through the dispatcher: both run as tasks.
#include "play/steam.hpp"

#include <gtest/gtest.h>

#include "play_fixture.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::PlayLauncher;

TEST(Steam, AnswersOfASystemWithoutIt) {
  PlayLauncher l(true);
  EXPECT_EQ(l.call("steam_status").body, R"({"available":false,"running":false,"added":false})");
  EXPECT_EQ(l.call("add_to_steam").body, "Add to Steam is for Linux, where Steam runs pylk.exe with Proton.");
  // Deleting the executable changes the answer on the same system, so the check for a built game
  // must come before the one for the platform.
  fs::remove(l.game_exe());
  EXPECT_EQ(l.call("add_to_steam").body, "pylk.exe is not built yet. Run Set up first.");
}

TEST(Steam, APlanThatFailsEndsTheShortcut) {
  PlayLauncher l(true);
  // The error set on the fixture's plan must come back word for word as the answer.
  l.plan_error = "Choose your game files first.";
  EXPECT_EQ(l.call("add_to_steam").body, "Choose your game files first.");
}

}  // namespace
}  // namespace tavo
