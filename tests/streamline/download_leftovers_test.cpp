// A launcher killed during an upscaler download ends no run, so the work folder and the
// install's temporary copies stay behind; the next start removes them, never those of a
// download this process runs.
#include <gtest/gtest.h>

#include "main/job_locks.hpp"
#include "platform/children.hpp"
#include "streamline/download_job.hpp"
#include "streamline/upscaler_fixture.hpp"
#include "support/read_only_file.hpp"

namespace tavo::testing {
namespace {

const char* const kSecond = "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v2.4.0/Kits/FidelityFX/signedbin/amd_fidelityfx_upscaler_vk.dll";

// The FSR files, the second held half-way by the server; answers the expected rows.
std::vector<ExpectedFile> serve_fsr_files(UpscalerLauncher& launcher) {
  const char* paths[] = {
      "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v2.4.0/Kits/FidelityFX/signedbin/amd_fidelityfx_loader_vk.dll", kSecond,
      "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v2.4.0/Kits/FidelityFX/docs/license.md",
      "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v1.1.4/PrebuiltSignedDLL/amd_fidelityfx_vk.dll",
      "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v1.1.4/LICENSE.txt"};
  const char* names[] = {"amd_fidelityfx_loader_vk.dll", "amd_fidelityfx_upscaler_vk.dll",
                         "license-FidelityFX-v2.4.0.md", "amd_fidelityfx_vk.dll", "LICENSE-FidelityFX-v1.1.4.txt"};
  std::vector<ExpectedFile> rows;
  for (int i = 0; i < 5; ++i) {
    ExpectedFile row = launcher.serve_file(paths[i], std::string(100000, static_cast<char>('a' + i)));
    row.name = names[i];
    rows.push_back(row);
  }
  DownloadChecks checks;
  checks.fsr = rows;
  launcher.app.set_download_checks(checks);
  return rows;
}

// The same launcher's FSR download in another process, from `server`.
Result<platform::Process> download_elsewhere(UpscalerLauncher& launcher, const std::vector<ExpectedFile>& rows,
                                             const LoopbackServer& server) {
  const fs::path rows_file = launcher.dir / "rows.json";
  Json listed = Json::array();
  for (const auto& row : rows) listed.push_back(Json{{"name", row.name}, {"size", row.size}, {"sha256", row.sha256}});
  write_text(rows_file, listed.dump());
  platform::ProcessSpec spec;
  spec.program = test_child();
  spec.args = {"fsr-download", platform::path_text(launcher.exe_dir),
               platform::path_text(launcher.dir / "settings" / "launcher.json"), server.base(),
               platform::path_text(rows_file)};
  spec.out = platform::Stdio::pipe;
  return platform::start_process(spec);
}

TEST(DownloadLeftovers, AKilledDownloadsWorkFolderAndCopiesGoAtTheNextStart) {
  UpscalerLauncher launcher;
  const auto rows = serve_fsr_files(launcher);
  LoopbackServer server(launcher.served, {kSecond});
  auto child = download_elsewhere(launcher, rows, server);
  ASSERT_TRUE(child) << child.error();
  ASSERT_EQ(read_line(*child), "downloading");
  const fs::path d = launcher.fsr_dir();
  ASSERT_TRUE(eventually([&] { return present(d / ".download" / "amd_fidelityfx_upscaler_vk.dll.part"); }));
  platform::kill_process_tree(child->id());
  child->wait();
  server.release();

  // What a kill during the install leaves beside the installed files, and files of others.
  write_text(d / "amd_fidelityfx_vk.dll.tmp", "half a copy");
  write_text(d / "amd_fidelityfx_loader_vk.dll", "installed earlier");
  write_text(d / "notes.tmp", "the user's");
  ASSERT_TRUE(present(d / ".download"));

  clear_download_leftovers(launcher.app, launcher.site());
  EXPECT_FALSE(present(d / ".download"));
  EXPECT_FALSE(present(d / "amd_fidelityfx_vk.dll.tmp"));
  EXPECT_EQ(read_text(d / "amd_fidelityfx_loader_vk.dll"), "installed earlier");
  EXPECT_EQ(read_text(d / "notes.tmp"), "the user's");
}

// Another launcher's download holds the install folder's lock: this one's start sweeps nothing
// there, its start of the same download is refused, and clean-up passes over its files. The lock
// file as the other download finds it: none yet, or one made read-only and, where this system
// allows, immutable.
TEST(DownloadLeftovers, ADownloadOfAnotherLauncherKeepsItsWorkFolder) {
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "a read-only lock file" : "a new lock file");
    UpscalerLauncher launcher;
    const auto rows = serve_fsr_files(launcher);
    LoopbackServer server(launcher.served, {kSecond});
    launcher.serve_at(server.base());
    const fs::path d = launcher.fsr_dir();
    const fs::path lock = job_lock(launcher.site(), JobKind::download, d).job;
    std::optional<ReadOnlyFile> spoiled;
    if (read_only) spoiled.emplace(lock);
    auto child = download_elsewhere(launcher, rows, server);
    ASSERT_TRUE(child) << child.error();
    ASSERT_EQ(read_line(*child), "downloading");
    const fs::path part = d / ".download" / "amd_fidelityfx_upscaler_vk.dll.part";
    ASSERT_TRUE(eventually([&] { return present(part); }));

    clear_download_leftovers(launcher.app, launcher.site());
    EXPECT_TRUE(present(part));
    const auto refused = launcher.call("start_fsr_download", {{"confirmed", true}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body, "Another launcher window is downloading the FSR files into " + platform::path_text(d) +
                                ". Wait until it has finished.");
    EXPECT_EQ(launcher.status("fsr")["state"], "idle");
    for (const fs::path& path : {part, d / ".download"}) EXPECT_TRUE(download_writes_into(launcher.app, launcher.site(), path));
    EXPECT_FALSE(download_writes_into(launcher.app, launcher.site(), launcher.dir / "elsewhere.part"));

    // Killed, its lock goes with it.
    platform::kill_process_tree(child->id());
    child->wait();
    EXPECT_FALSE(download_writes_into(launcher.app, launcher.site(), part));
    clear_download_leftovers(launcher.app, launcher.site());
    EXPECT_FALSE(present(d / ".download"));
    server.release();
    ASSERT_TRUE(launcher.call("start_fsr_download", {{"confirmed", true}}).ok);
    EXPECT_EQ(launcher.wait_for_end("fsr")["state"], "done");
  }
}

// Something at the lock's name that is no file of ours counts as a lock someone holds: no
// download starts there and the start-up sweep leaves the work folder.
TEST(DownloadLeftovers, ALockThatCannotBeOpenedStopsTheDownloadAndTheSweep) {
  UpscalerLauncher launcher;
  serve_fsr_files(launcher);
  const fs::path d = launcher.fsr_dir();
  fs::create_directories(job_lock(launcher.site(), JobKind::download, d).job);
  write_text(d / ".download" / "amd_fidelityfx_vk.dll.part", "half");
  clear_download_leftovers(launcher.app, launcher.site());
  EXPECT_TRUE(present(d / ".download" / "amd_fidelityfx_vk.dll.part"));
  const auto refused = launcher.call("start_fsr_download", {{"confirmed", true}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body, "Another launcher window is downloading the FSR files into " + platform::path_text(d) +
                              ". Wait until it has finished.");
  EXPECT_TRUE(download_writes_into(launcher.app, launcher.site(), d / ".download"));
}

TEST(DownloadLeftovers, ADownloadOfThisProcessKeepsItsWorkFolder) {
  UpscalerLauncher launcher;
  serve_fsr_files(launcher);
  LoopbackServer server(launcher.served, {kSecond});
  launcher.serve_at(server.base());
  ASSERT_TRUE(launcher.call("start_fsr_download", {{"confirmed", true}}).ok);
  const fs::path part = launcher.fsr_dir() / ".download" / "amd_fidelityfx_upscaler_vk.dll.part";
  ASSERT_TRUE(eventually([&] { return present(part); }));

  clear_download_leftovers(launcher.app, launcher.site());
  EXPECT_TRUE(present(part));

  server.release();
  EXPECT_EQ(launcher.wait_for_end("fsr")["state"], "done");
  EXPECT_FALSE(present(launcher.fsr_dir() / ".download"));
}

}  // namespace
}  // namespace tavo::testing
