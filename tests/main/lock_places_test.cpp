// The locks of the update and the upscaler downloads lie with the launcher's settings: start-up
// leaves a checkout and an install folder the user filled by hand as they were, and a launch
// copies nothing of the locks into the game's own Streamline folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "main/job_locks.hpp"
#include "main/startup.hpp"
#include "main/system_helpers.hpp"
#include "play/play_fixture.hpp"
#include "support/layouts.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::present;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Every file below `root` with its content and every folder, by path; nothing below `skip`.
std::map<std::string, std::string> tree(const fs::path& root, const fs::path& skip = {}) {
  std::map<std::string, std::string> found;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    if (!skip.empty() && it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string name = it->path().lexically_relative(root).generic_string();
    found[name] = it->is_directory() ? "<folder>" : read_text(it->path());
  }
  return found;
}

std::vector<std::string> file_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What a user put into an install folder by hand.
void fill_streamline(const fs::path& folder) {
  write_text(folder / "sl.interposer.dll", "interposer");
  write_text(folder / "sl.common.dll", "common");
  write_text(folder / "license.txt", "licence");
}

TEST(LockPlaces, StartUpLeavesACheckoutAndAFilledInstallFolderAsTheyWere) {
  TempDir dir;
  const fs::path checkout = dir / "checkout";
  testing::make_checkout(checkout);
  const fs::path exe = checkout / "launcher" / "build";
  // A folder of this name in a checkout is not the launcher's.
  write_text(exe / "update" / "old" / "notes.txt", "mine");
  write_text(exe / "update" / "draft.part", "mine");
  App app;
  register_managed_states(app);
  const Site site = Site::at(Install::at(exe), dir / "settings" / "launcher.json");
  const fs::path game = *game_exe_folder(site);
  ASSERT_TRUE(lies_within(game, checkout));
  fill_streamline(game / "upscalers" / "streamline");
  write_text(game / "upscalers" / "fsr3" / "amd_fidelityfx_vk.dll", "fsr");

  const auto before = tree(dir.path());
  sweep_at_start(app, site);
  EXPECT_EQ(tree(dir.path()), before);
  EXPECT_FALSE(present(dir / "settings" / "locks")) << "nothing ran, so no lock was made";
}

TEST(LockPlaces, ALaunchCopiesTheInstallFoldersFilesAndNoLock) {
  testing::PlayLauncher l(true);
  const fs::path streamline = l.exe_dir / "upscalers" / "streamline";
  fill_streamline(streamline);
  // What killed jobs left: the start sweeps these, and only these.
  write_text(l.exe_dir / "update" / "old" / "runtime" / "zq4_rt.dll", "old");
  write_text(streamline / ".download" / "streamline-sdk-v2.14.16.zip.part", "half");
  auto before = tree(l.exe_dir, l.exe_dir / "update");
  before.erase("upscalers/streamline/.download");
  before.erase("upscalers/streamline/.download/streamline-sdk-v2.14.16.zip.part");

  sweep_at_start(l.app, l.site());
  EXPECT_FALSE(present(l.exe_dir / "update"));
  EXPECT_EQ(tree(l.exe_dir), before);
  EXPECT_TRUE(present(job_lock(l.site(), JobKind::update, l.exe_dir).job)) << "with the settings";

  l.play_to_end();
  EXPECT_EQ(file_names(l.play / "user" / "streamline"), file_names(streamline));
  for (const auto& [name, content] : tree(l.exe_dir)) {
    // This play folder's work/ (the launcher's own) holds the play-job and settings locks.
    if (name.starts_with("work/")) continue;
    EXPECT_FALSE(name.ends_with(".lock") || name.ends_with(".gate")) << name;
    if (name.starts_with("upscalers/")) {
      EXPECT_EQ(content, before[name]) << name;
    }
  }
}

}  // namespace
}  // namespace tavo
