// The upscaler file check over real folders: the candidate folders and their order, and the
// four checks' results.
#include "streamline/upscaler_files.hpp"

#include <gtest/gtest.h>

#include "main/system_helpers.hpp"
#include "support/layouts.hpp"
#include "support/temp_dir.hpp"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

// Each file holds just the letter x, so a check in these tests can pass only on names, not on
// contents.
void files_in(const fs::path& folder, std::initializer_list<const char*> names) {
  for (const char* name : names) write_text(folder / name, "x");
}

TEST(UpscalerCandidates, ConfiguredFileThenFolderThenNone) {
  TempDir dir;
  const fs::path play = dir / "play", exe_dir = dir / "launcher", game = dir / "build" / "tavo.exe";
  const fs::path chosen = dir / "chosen";
  write_text(chosen / "amd_fidelityfx_vk.dll", "x");
  // The defaults in search order: beside the game executable (its parent, build), beside the
  // launcher, then in the play folder. The three roots differ here, so each default shows up on
  // its own.
  const std::vector<fs::path> defaults = {dir / "build" / "upscalers" / "fsr3", exe_dir / "upscalers" / "fsr3",
                                          play / "upscalers" / "fsr3"};
  struct Case {
    std::string configured;
    std::optional<fs::path> first;
  };
  const Case cases[] = {
      {"  " + (chosen / "amd_fidelityfx_vk.dll").string() + " ", chosen},  // a file: its folder, trimmed
      {(dir / "not-there").string(), dir / "not-there"},                    // a folder, existing or not
      {"   ", std::nullopt},                                                 // none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    std::vector<fs::path> wanted;
    if (c.first) wanted.push_back(*c.first);
    wanted.insert(wanted.end(), defaults.begin(), defaults.end());
    // Comparing whole vectors checks order and count too, so a repeated or extra folder fails.
    EXPECT_EQ(upscaler_candidate_dirs(c.configured, "fsr3", play, game, exe_dir), wanted);
  }
}

TEST(UpscalerCandidates, EachFolderOnceAndTheConfiguredOneKept) {
  TempDir dir;
  const fs::path play = dir / "TAVO";
  // With all three roots equal, the three defaults are the same path and must come back as one.
  const fs::path streamline = play / "upscalers" / "streamline";
  // A release package: the game, the launcher and the play folder are one folder.
  EXPECT_EQ(upscaler_candidate_dirs("", "streamline", play, play / "tavo.exe", play), std::vector<fs::path>{streamline});
  // Configuring that same folder mentions it a fourth time, and it is still answered once.
  EXPECT_EQ(upscaler_candidate_dirs(streamline.string(), "streamline", play, play / "tavo.exe", play),
            std::vector<fs::path>{streamline});
}

TEST(RequiredFiles, FoundLacksOrNotFound) {
  TempDir dir;
  const fs::path a = dir / "a", b = dir / "b";
  files_in(b, {"sl.interposer.dll", "sl.dlss.dll"});
  // Missing names are reported in this order: with the first and third present, the detail lists
  // the second and fourth.
  const FileSet set = {"sl.interposer.dll", "sl.common.dll", "sl.dlss.dll", "nvngx_dlss.dll"};

  // Folder a is never created. The detail names b, which holds two of the four files, although a
  // comes first.
  FileCheck partly = find_required_files({a, b}, {set}, "the Streamline files");
  EXPECT_FALSE(partly.found);
  EXPECT_EQ(partly.detail, display_path(b) + " lacks sl.common.dll, nvngx_dlss.dll");

  // These two complete the set, and the detail shrinks to the folder alone.
  files_in(b, {"sl.common.dll", "nvngx_dlss.dll"});
  FileCheck whole = find_required_files({a, b}, {set}, "the Streamline files");
  EXPECT_TRUE(whole.found);
  EXPECT_EQ(whole.detail, display_path(b));

  FileCheck nowhere = find_required_files({a, dir / "c"}, {{"x.dll"}}, "the label");
  EXPECT_EQ(nowhere.detail, "the label not found in " + display_path(a) + ", " + display_path(dir / "c"));
  // With no candidates the list of folders is empty, so the text ends right after "in" and its
  // space.
  EXPECT_EQ(find_required_files({}, {{"x.dll"}}, "the label").detail, "the label not found in ");
}

class UpscalerFilesCommand : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so exe_dir is ready when the package is laid
  // out in it.
  UpscalerFilesCommand() { make_release_package(exe_dir); }
  Site site() const { return Site::at(Install::at(exe_dir), dir / "settings" / "launcher.json"); }
  UpscalerFiles check(std::string_view fsr, std::string_view dlss) const {
    auto files = upscaler_files(site(), fsr, dlss);
    // EXPECT, unlike ASSERT, may be used in a function that returns a value. It does not stop the
    // test, so a failure hands back a default UpscalerFiles instead of reading an absent one.
    EXPECT_TRUE(files) << files.error();
    return files ? *files : UpscalerFiles{};
  }

  TempDir dir;
  // Built from dir, so it must stay declared after it.
  fs::path exe_dir = dir / "TAVO";
};

TEST_F(UpscalerFilesCommand, AConfiguredFrameGenerationFileServesBothFidelityChecks) {
  const fs::path chosen = dir / "ffx";
  files_in(chosen, {"amd_fidelityfx_vk.dll"});
  // The folder has no amd_fidelityfx_upscaler_vk.dll, yet upscaling is found: the frame generation
  // file is enough for both.
  UpscalerFiles files = check((chosen / "amd_fidelityfx_vk.dll").string(), "");
  EXPECT_TRUE(files.fsr_upscaling.found);
  EXPECT_EQ(files.fsr_upscaling.detail, display_path(chosen));
  EXPECT_TRUE(files.fsr_framegen.found);
  EXPECT_EQ(files.fsr_framegen.detail, display_path(chosen));
}

TEST_F(UpscalerFilesCommand, UpscalingAloneLeavesFrameGenerationNotFound) {
  const fs::path fsr3 = exe_dir / "upscalers" / "fsr3";
  // The reverse case: this file satisfies the upscaling check but not the frame generation one.
  files_in(fsr3, {"amd_fidelityfx_upscaler_vk.dll"});
  UpscalerFiles files = check("", "");
  EXPECT_TRUE(files.fsr_upscaling.found);
  EXPECT_FALSE(files.fsr_framegen.found);
  // The "fsr" folders follow the "fsr3" ones.
  EXPECT_EQ(files.fsr_framegen.detail, "amd_fidelityfx_vk.dll (FidelityFX SDK v1.1.4) not found in " +
                                           display_path(fsr3) + ", " + display_path(exe_dir / "upscalers" / "fsr"));
  EXPECT_EQ(to_json(files)["fsr_framegen"]["found"], false);
}

TEST_F(UpscalerFilesCommand, StreamlineSearchFollowsTheConfiguredFolderOrTheInterposer) {
  const fs::path downloaded = exe_dir / "upscalers" / "streamline";
  files_in(downloaded, {"sl.interposer.dll", "sl.common.dll", "sl.dlss.dll", "nvngx_dlss.dll"});
  UpscalerFiles found = check("", "");
  EXPECT_TRUE(found.dlss.found);
  EXPECT_EQ(found.dlss.detail, display_path(downloaded));
  EXPECT_FALSE(found.dlss_framegen.found);
  // The four files that satisfy dlss are not enough here: five more names are listed, in this
  // order.
  EXPECT_EQ(found.dlss_framegen.detail,
            display_path(downloaded) + " lacks sl.dlss_g.dll, sl.reflex.dll, sl.pcl.dll, nvngx_dlssg.dll, NvLowLatencyVk.dll");

  // A configured folder that does not exist is the only one searched.
  const fs::path chosen = dir / "missing";
  // The four files are still in the default folder, so falling back to it would make dlss found.
  UpscalerFiles configured = check("", chosen.string());
  EXPECT_FALSE(configured.dlss.found);
  EXPECT_EQ(configured.dlss.detail, "the Streamline files not found in " + display_path(chosen));
}

TEST_F(UpscalerFilesCommand, FailsOnlyWithoutARepository) {
  const Site lost = Site::at(Install::at(dir / "elsewhere"), dir / "settings" / "launcher.json");
  auto files = upscaler_files(lost, "", "");
  // ASSERT stops the test here, because error() is meaningful only on a failed result.
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error(), kRepoNotFound);
}

}  // namespace
}  // namespace tavo::testing
