// Clean-up next to a running upscaler download: a path the download writes into is neither
// offered by the scan nor removed by the run, and the partial file stays under curl.
#include <gtest/gtest.h>

#include "setup/clean_up.hpp"
#include "streamline/upscaler_fixture.hpp"

namespace tavo::testing {
namespace {

TEST(CleanWhileDownloading, SkipsThePartialFileOfARunningDownload) {
  UpscalerLauncher launcher(UpscalerLayout::checkout);
  // The run folder set to the download's work folder puts the partial file among the
  // downloads that clean-up lists.
  const fs::path work = launcher.checkout / "tavo" / "build" / "200" / "boot-mirel" / "upscalers" / "fsr3" / ".download";
  Config config;
  config.game_dir = work.string();
  launcher.store(config);
  ASSERT_EQ(launcher.fsr_dir() / ".download", work);

  DownloadChecks checks;
  const char* path = "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v2.4.0/Kits/FidelityFX/signedbin/amd_fidelityfx_loader_vk.dll";
  ExpectedFile first = launcher.serve_file(path, std::string(400000, 'l'));
  checks.fsr = {first, {"license-FidelityFX-v2.4.0.md", 1, std::string(64, 'c')}};
  launcher.app.set_download_checks(checks);
  LoopbackServer server(launcher.served, {"amd_fidelityfx_loader_vk.dll"});
  launcher.serve_at(server.base());
  ASSERT_TRUE(launcher.call("start_fsr_download", {{"confirmed", true}}).ok);
  const fs::path part = work / "amd_fidelityfx_loader_vk.dll.part";
  ASSERT_TRUE(eventually([&] { return launcher.status("fsr")["done"].get<uint64_t>() > 0; }));

  ASSERT_TRUE(fs::exists(part));
  auto scanned = setup::clean_scan(launcher.app, launcher.site());
  ASSERT_TRUE(scanned) << scanned.error();
  for (const auto& item : *scanned) EXPECT_NE(item.id, "downloads") << item.path;
  auto cleaned = setup::clean_run(launcher.app, launcher.site(), {"downloads"});
  ASSERT_TRUE(cleaned) << cleaned.error();
  EXPECT_EQ(*cleaned, 0u);
  EXPECT_TRUE(fs::exists(part));

  launcher.call("cancel_fsr_download");
  EXPECT_EQ(launcher.wait_for_end("fsr")["message"], "Download cancelled.");
}

}  // namespace
}  // namespace tavo::testing
