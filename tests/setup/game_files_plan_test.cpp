/*
 * Tests how the stored settings and the launcher's place on disk become a plan for the setup
 * engine. The repository is resolved first, then the dump is scanned, and the chosen root supplies
 * the exefs and romfs folders. Failures come back as text meant for the user, while a successful
 * plan also carries the play folder and, where present, the add-on and tools folders.
 */
#include "setup/game_files_plan.hpp"

#include <gtest/gtest.h>

#include "support/dump_writer.hpp"
#include "support/layouts.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A checkout with a supported-builds list, and a launcher inside it.
struct Checkout {
  // Declared first because the checkout path is built from it.
  TempDir dir;
  fs::path repo = dir / "checkout";
  Install install;

  Checkout() {
    testing::make_checkout(repo);
    testing::write_supported_builds(repo);
    fs::create_directories(repo / "build");
    install = Install::at(repo / "build");
  }
  // Sets only the dump folder, so the repository has to be found from the launcher's own place.
  Config config(std::string dump_dir) const {
    Config c;
    c.dump_dir = std::move(dump_dir);
    return c;
  }
};

TEST(GameFilesPlan, Failures) {
  Checkout c;
  struct Case {
    std::string dump_dir;
    std::string error;
  };
  const std::string gone = (c.dir / "deleted").string();
  const std::string empty_folder = (c.dir / "empty").string();
  fs::create_directories(empty_folder);
  // Text made only of blanks counts as no choice at all. Otherwise the message wraps the scan's
  // own error.
  const Case cases[] = {
      {"", "Choose your game files first."},
      {" \t ", "Choose your game files first."},
      {gone, "The game files at " + gone +
                 " are not usable: That folder does not exist or cannot be read."},
      // The stored text appears as it stands, untrimmed.
      {empty_folder + " ", "The game files at " + empty_folder +
                               " "
                               " are not usable: This folder has no exefs/ folder, and no base/ or "
                               "updates/ folder holding one. "
                               "Pick the folder of your dump that contains exefs/ and romfs/."},
  };
  for (const auto& k : cases) {
    auto plan = plan_game_files(c.config(k.dump_dir), c.install);
    ASSERT_FALSE(plan) << k.dump_dir;
    EXPECT_EQ(plan.error(), k.error);
  }
}

TEST(GameFilesPlan, RepositoryTextComesBeforeTheDump) {
  TempDir dir;
  fs::create_directories(dir / "launcher");
  Config config;  // no dump chosen either
  config.repo_dir = (dir / "not-a-checkout").string();
  auto plan = plan_game_files(config, Install::at(dir / "launcher"));
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(), kRepoNotFound);
}

TEST(GameFilesPlan, BestRootIsAnUpdateFolder) {
  Checkout c;
  const fs::path dump = c.dir / "dump";
  // The base holds an unsupported build, so only update 3 can be chosen.
  testing::write_dump_root(dump / "base", testing::DumpRoot::of_build(testing::kOtherBuildId));
  testing::write_dump_root(dump / "updates" / "3");
  testing::write_dlc(dump, "0100AB0000001001");
  Config config = c.config(dump.string());
  config.no_streamline = true;
  auto plan = plan_game_files(config, c.install);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->repository, c.repo);
  EXPECT_EQ(plan->exefs, dump / "updates" / "3" / "exefs");
  EXPECT_EQ(plan->romfs, dump / "updates" / "3" / "romfs");
  ASSERT_TRUE(plan->addon);
  EXPECT_EQ(*plan->addon, dump / "dlc");
  // A checkout keeps the play folder under work, whereas a release package plays from its own
  // folder.
  EXPECT_EQ(plan->play, c.repo / "work" / "play");
  EXPECT_FALSE(plan->tools);
  EXPECT_TRUE(plan->no_streamline);
}

TEST(GameFilesPlan, ReleasePackageCarriesItsToolsAndNoAddonWithoutOne) {
  TempDir dir;
  const fs::path exe = dir / "TAVO";
  testing::make_release_package(exe);
  testing::write_supported_builds(exe);
  const fs::path dump = dir / "dump";
  testing::write_dump_root(dump);
  // The name is not an add-on id, so the dlc folder exists but the plan must leave the add-on
  // unset.
  fs::create_directories(dump / "dlc" / "not-an-addon" / "romfs");
  Config config;
  // The blanks and the newline are trimmed for the lookup, so the planned paths below come out
  // without them.
  config.dump_dir = "  " + dump.string() + "\n";
  auto plan = plan_game_files(config, Install::at(exe));
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->repository, exe);
  EXPECT_EQ(plan->play, exe);
  EXPECT_EQ(plan->exefs, dump / "exefs");
  EXPECT_FALSE(plan->addon);
  ASSERT_TRUE(plan->tools);
  EXPECT_EQ(*plan->tools, exe / "tools");
}

}  // namespace
}  // namespace tavo
