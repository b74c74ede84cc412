// The upscaler commands' answers and refusals that need no download to run.
#include <gtest/gtest.h>

#include "main/layout.hpp"
#include "main/system_helpers.hpp"
#include "play/play_state.hpp"
#include "streamline/upscaler_fixture.hpp"

namespace tavo::testing {
namespace {

// The DLSS answer is compared as text, which fixes the order of its keys as well; the FSR answer
// is parsed and checked by field.
TEST(UpscalerManifest, ListsEachSetWithItsInstallFolder) {
  UpscalerLauncher launcher;
  // The served address replaces the host in the repository and asset URLs. Nothing has to listen
  // there, as the manifest is answered without fetching.
  launcher.serve_at("http://127.0.0.1:9");
  const UpscalerAnswer dlss = launcher.call("upscaler_download_manifest", {{"kind", "dlss"}});
  ASSERT_TRUE(dlss.ok) << dlss.body;
  const std::string dest = display_path(launcher.exe_dir / "upscalers" / "streamline");
  // dump() adds the quotes and escapes the folder's path, which matters for the backslashes of a
  // Windows path.
  EXPECT_EQ(dlss.body,
            "{\"kind\":\"dlss\",\"version\":\"2.14.16\",\"repo_url\":\"http://127.0.0.1:9/NVIDIA-RTX/Streamline/releases/"
            "tag/v2.14.16\",\"total_bytes\":276016170,\"license\":\"NVIDIA RTX SDKs License + MIT\",\"assets\":[{\"name\":"
            "\"streamline-sdk-v2.14.16.zip\",\"url\":\"http://127.0.0.1:9/NVIDIA-RTX/Streamline/releases/download/v2.14.16/"
            "streamline-sdk-v2.14.16.zip\",\"size\":276016170,\"sha256\":"
            "\"32041e51db0cab709a271b72a352281b690c2abbd669a827809401a5dd23956b\"}],\"dest\":" +
                Json(dest).dump() + "}");

  const Json fsr = launcher.call("upscaler_download_manifest", {{"kind", "fsr"}}).json();
  EXPECT_EQ(fsr["version"], "2.4.0 / 1.1.4");
  EXPECT_EQ(fsr["repo_url"], "http://127.0.0.1:9/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK");
  EXPECT_EQ(fsr["license"], "AMD FidelityFX SDK Binary EULA (v2.4.0) + MIT (v1.1.4)");
  // The total covers all five assets, the licence without a digest included.
  EXPECT_EQ(fsr["total_bytes"], 45574197);
  EXPECT_EQ(fsr["dest"], display_path(launcher.exe_dir / "upscalers" / "fsr3"));
  ASSERT_EQ(fsr["assets"].size(), 5u);
  EXPECT_EQ(fsr["assets"][0]["url"],
            "http://127.0.0.1:9/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v2.4.0/Kits/FidelityFX/signedbin/"
            "amd_fidelityfx_loader_vk.dll");
  // The v2.4.0 licence is listed, without a digest.
  EXPECT_EQ(fsr["assets"][2]["name"], "license-FidelityFX-v2.4.0.md");
  EXPECT_EQ(fsr["assets"][2]["sha256"], "");
  EXPECT_EQ(fsr["assets"][4]["sha256"], "82cf74fc23885107c7f69249ac3f1dac55898ff68320eb2c753984cae6b2d78a");
}

TEST(UpscalerManifest, ReplacedRowsChangeSizesAndTheTotal) {
  UpscalerLauncher launcher;
  DownloadChecks checks;
  // Rows are matched to assets by file name. The first replaces the size and digest of the fourth
  // asset; the second matches none and is left out.
  checks.fsr = {{"amd_fidelityfx_vk.dll", 10, std::string(64, 'b')}, {"no such file", 5, ""}};
  launcher.app.set_download_checks(checks);
  const Json fsr = launcher.call("upscaler_download_manifest", {{"kind", "fsr"}}).json();
  EXPECT_EQ(fsr["assets"][3]["size"], 10);
  EXPECT_EQ(fsr["assets"][3]["sha256"], std::string(64, 'b'));
  // The file's own 9332432 bytes give way to 10, which makes 36241775. The 5 bytes of the
  // unmatched row are not in the sum.
  EXPECT_EQ(fsr["total_bytes"], 45574197 - 9332432 + 10);
}

TEST(UpscalerManifest, UnknownKindsAndAMissingRepository) {
  UpscalerLauncher launcher;
  // Kinds are matched with their case: "dlss" is known, "DLSS" is not.
  UpscalerAnswer capitals = launcher.call("upscaler_download_manifest", {{"kind", "DLSS"}});
  EXPECT_FALSE(capitals.ok);
  EXPECT_EQ(capitals.body, "unknown upscaler download kind: DLSS");

  // The folder layout is worked out first.
  UpscalerLauncher lost(UpscalerLayout::lost);
  // The same wrong kind as above now gets the repository's message, which shows that the layout is
  // looked at before the kind.
  UpscalerAnswer answer = lost.call("upscaler_download_manifest", {{"kind", "DLSS"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.body, kRepoNotFound);
}

TEST(UpscalerDownloads, StatusIsIdleBeforeTheFirstRun) {
  UpscalerLauncher launcher;
  for (const char* kind : {"dlss", "fsr"})
    EXPECT_EQ(launcher.call(std::string(kind) + "_download_status").body,
              R"({"state":"idle","phase":"","done":0,"total":0,"message":""})");
}

// Each step clears one obstacle and expects the next refusal: the confirmation, the running game,
// then the missing digest. A changed order of checks in the start commands shows up here.
TEST(UpscalerDownloads, StartRefusalsInTheirOrder) {
  UpscalerLauncher launcher;
  auto play = launcher.app.state<PlayState>();
  {
    // The lock is held only for the change and let go before the commands run, since they look at
    // this same state.
    std::lock_guard lock(play->mutex);
    play->status.state = "running";
  }
  // Not confirmed is refused before the game is looked at.
  for (const char* kind : {"dlss", "fsr"}) {
    const std::string start = std::string("start_") + kind + "_download";
    EXPECT_EQ(launcher.call(start, {{"confirmed", false}}).body, "Download requires explicit user confirmation.");
    // The text "true" is not taken for a boolean: it is refused as a bad argument, with a message
    // that names the command.
    UpscalerAnswer text = launcher.call(start, {{"confirmed", "true"}});
    EXPECT_FALSE(text.ok);
    EXPECT_TRUE(text.body.starts_with("invalid args `confirmed` for command `" + start + "`: ")) << text.body;
  }
  EXPECT_EQ(launcher.call("start_dlss_download", {{"confirmed", true}}).body,
            "The game is running. Close it first: it keeps the DLSS files open.");
  EXPECT_EQ(launcher.call("start_fsr_download", {{"confirmed", true}}).body,
            "The game is running. Close it first: it keeps the FSR files open.");
  {
    // With the game over, the start gets as far as the digest check. The FSR set is used because
    // its licence has no digest, while the DLSS archive has one.
    std::lock_guard lock(play->mutex);
    play->status.state = "exited";
  }
  // The product's FidelityFX set holds a file without a digest: it is never fetched.
  EXPECT_EQ(launcher.call("start_fsr_download", {{"confirmed", true}}).body,
            "This build cannot verify license-FidelityFX-v2.4.0.md: it has no SHA-256 for that file, so nothing is "
            "downloaded.");
  // A refused start is no failed run: the status stays idle and does not turn to error.
  EXPECT_EQ(launcher.status("fsr")["state"], "idle");

  UpscalerLauncher lost(UpscalerLayout::lost);
  // The start is confirmed and no game is running here, so the missing repository is what refuses
  // it.
  EXPECT_EQ(lost.call("start_dlss_download", {{"confirmed", true}}).body, kRepoNotFound);
  EXPECT_EQ(lost.status("dlss")["state"], "idle");
}

TEST(UpscalerDownloads, CancelWithoutARunSetsTheFlagOnly) {
  UpscalerLauncher launcher;
  // Cancelling with nothing to cancel counts as a success and leaves the status idle, so a caller
  // need not ask first whether a download is running.
  EXPECT_EQ(launcher.call("cancel_dlss_download").body, "null");
  EXPECT_EQ(launcher.status("dlss")["state"], "idle");
}

}  // namespace
}  // namespace tavo::testing
