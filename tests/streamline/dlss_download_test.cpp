// The DLSS download against the stand-in vendor server: the archive fetched by curl, checked,
// unpacked by tar and installed flat; the archive's faults; the progress texts.
#include "streamline/dlss_download.hpp"

#include <gtest/gtest.h>

#include "fetch/standin_tools.hpp"
#include "fetch/zip_writer.hpp"
#include "streamline/upscaler_fixture.hpp"
#include "support/links.hpp"

namespace tavo::testing {
namespace {

// Drives the DLSS download from its start command to its final status, with a zip built in memory
// in place of the vendor's. The fixture tests register the expected size and digest, start a
// LoopbackServer over launcher.served, then start the download and poll its status until it leaves
// "running". They judge the run by that status and by what lies in the install folder. The last
// test checks the progress wording alone.
constexpr const char* kArchivePath = "/NVIDIA-RTX/Streamline/releases/download/v2.14.16/streamline-sdk-v2.14.16.zip";

// How the stand-in Streamline archive differs from a good one.
struct ArchiveFaults {
  std::string skip;  // a member left out
  std::string link;  // a member stored as a symbolic link to `link_target`
  std::string link_target;
  size_t pad = 0;  // bytes of a member the launcher does not take
};
// These three helpers fill ArchiveFaults by position, so their values must follow the order of its
// fields.
ArchiveFaults skipping(std::string member) { return {std::move(member), "", "", 0}; }
ArchiveFaults linking(std::string member, std::string target) { return {"", std::move(member), std::move(target), 0}; }
ArchiveFaults padded(size_t bytes) { return {"", "", "", bytes}; }

// The 13 members the launcher takes, each a small text, beside a file it does not take.
std::string streamline_archive(const ArchiveFaults& faults = {}) {
  std::vector<ZipEntry> entries = {zip_file("README.txt", "not taken\n")};
  if (faults.pad) entries.push_back(zip_file("extras/padding.bin", std::string(faults.pad, 'p')));
  for (std::string_view member : streamline::kStreamlineFiles) {
    const std::string name(member);
    // Faults are matched against the full member path, such as bin/x64/sl.pcl.dll. A bare file
    // name would match nothing and leave the archive good.
    if (name == faults.skip) continue;
    entries.push_back(name == faults.link ? zip_link(name, faults.link_target)
                                          : zip_file(name, "stand-in of " + name + "\n"));
  }
  return zip_bytes(entries);
}

// Fixture members are rebuilt for each test, so no settings, served files or installed files carry
// over. A test registers its checks before run(), which points the launcher at the server and
// starts the download.
class DlssDownload : public ::testing::Test {
 protected:
  // Writes the stand-in archive where the server serves it and makes it the expected one.
  void serve_archive(const ArchiveFaults& faults = {}) {
    // Size and digest are taken from the faulty bytes themselves, so a faulty archive still
    // matches its expected row and the fault shows up at unpacking.
    const std::string bytes = streamline_archive(faults);
    // The leading slash is cut off because joining an absolute path would discard launcher.served.
    write_text(launcher.served / fs::path(std::string(kArchivePath).substr(1)), bytes);
    DownloadChecks checks;
    checks.dlss = {{"streamline-sdk-v2.14.16.zip", bytes.size(), sha256_hex(bytes)}};
    launcher.app.set_download_checks(checks);
  }

  Json run(LoopbackServer& server) {
    launcher.serve_at(server.base());
    UpscalerAnswer started = launcher.call("start_dlss_download", {{"confirmed", true}});
    EXPECT_TRUE(started.ok) << started.body;
    // "null" answers only the start. The outcome of the download comes from polling the status
    // afterwards.
    EXPECT_EQ(started.body, "null");
    return launcher.wait_for_end("dlss");
  }

  // Also true when the install folder does not exist, and a remaining .download does not count;
  // work_folder_gone() checks that separately.
  bool nothing_installed() const { return UpscalerLauncher::holds_only_work(launcher.streamline_dir()); }
  bool work_folder_gone() const { return UpscalerLauncher::work_folder_gone(launcher.streamline_dir()); }

  UpscalerLauncher launcher;
};

TEST_F(DlssDownload, InstallsTheThirteenFilesFlat) {
  serve_archive();
  LoopbackServer server(launcher.served);
  const Json final = run(server);
  const fs::path d = launcher.streamline_dir();
  // The whole object is compared, so the byte counts must be back at 0 once the run is done.
  EXPECT_EQ(final, Json({{"state", "done"},
                         {"phase", "done"},
                         {"done", 0},
                         {"total", 0},
                         {"message", "NVIDIA Streamline 2.14.16 is installed in " + platform::path_text(d) + "."}}));
  for (std::string_view member : streamline::kStreamlineFiles) {
    // Only the file name survives the install: bin/x64/sl.common.dll ends up as sl.common.dll
    // directly in the folder.
    const fs::path installed = d / fs::path(member).filename();
    EXPECT_EQ(read_text(installed), "stand-in of " + std::string(member) + "\n") << member;
  }
  EXPECT_FALSE(fs::exists(d / "README.txt"));  // only the named members are taken
  EXPECT_TRUE(work_folder_gone());
}

TEST_F(DlssDownload, ReplacesAnInstalledFileByRenameNeverInPlace) {
  serve_archive();
  const fs::path d = launcher.streamline_dir();
  write_text(d / "mapped-elsewhere.dll", "old\n");
  std::error_code ec;
  // Both names now share one file, so writing into sl.common.dll in place would also change
  // mapped-elsewhere.dll.
  fs::create_hard_link(d / "mapped-elsewhere.dll", d / "sl.common.dll", ec);
  if (ec) GTEST_SKIP() << "no hard links here";
  LoopbackServer server(launcher.served);
  EXPECT_EQ(run(server)["state"], "done");
  EXPECT_EQ(read_text(d / "sl.common.dll"), "stand-in of bin/x64/sl.common.dll\n");
  // The old file was replaced as a whole: what shared it still holds the old bytes.
  EXPECT_EQ(read_text(d / "mapped-elsewhere.dll"), "old\n");
  EXPECT_FALSE(fs::exists(d / "sl.common.dll.tmp"));
}

TEST_F(DlssDownload, AnArchiveLackingAMemberFailsWithTarsMessage) {
  serve_archive(skipping("bin/x64/sl.pcl.dll"));
  // A stage left by an earlier run that crashed must not fill the gap.
  write_text(launcher.streamline_dir() / ".download" / "stage" / "bin" / "x64" / "sl.pcl.dll", "stale\n");
  LoopbackServer server(launcher.served);
  const Json final = run(server);
  EXPECT_EQ(final["state"], "error");
  EXPECT_EQ(final["phase"], "");
  const std::string message = final["message"];
  EXPECT_TRUE(message.starts_with("Unpacking failed (bin/x64/sl.pcl.dll is missing): ")) << message;
  EXPECT_NE(message.find("sl.pcl.dll: Not found in archive"), std::string::npos) << message;
  EXPECT_TRUE(nothing_installed());
  EXPECT_TRUE(work_folder_gone());
}

TEST_F(DlssDownload, TarsWarningsPassAndItsErrorsFailOnceEveryMemberIsThere) {
  struct Case {
    const char* said;
    bool installed;
  };
  const Case cases[] = {{"Can't restore time", true}, {"cannot utime: Operation not permitted", true}, {"Write failed", false}};
  serve_archive();
  LoopbackServer server(launcher.served);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    // The earlier cases leave installed files behind, which would make nothing_installed() fail in
    // the last case.
    fs::remove_all(launcher.streamline_dir());
    // Lives until the end of this iteration, so it covers the whole run. The archive is the same
    // good one each time, so only tar's words decide the outcome.
    const TarThatAlsoSays tar(c.said);
    const Json final = run(server);
    if (c.installed) {
      EXPECT_EQ(final["state"], "done") << final.dump();
      for (std::string_view member : streamline::kStreamlineFiles)
        EXPECT_TRUE(fs::is_regular_file(launcher.streamline_dir() / fs::path(member).filename())) << member;
    } else {
      EXPECT_EQ(final["state"], "error");
      const std::string message = final["message"];
      EXPECT_TRUE(message.starts_with("Unpacking failed: ")) << message;
      EXPECT_NE(message.find("Write failed"), std::string::npos) << message;
      EXPECT_TRUE(nothing_installed());
    }
    EXPECT_TRUE(work_folder_gone());
  }
}

TEST_F(DlssDownload, AnArchiveWithALinkMemberFailsBeforeAnythingIsCopied) {
  TAVO_SKIP_WITHOUT_LINKS(launcher.dir.path());  // tar makes the link only where the system can
  // Seen from .download/stage/bin/x64, five steps up lead to the upscalers folder, so the target
  // lies outside the streamline install folder.
  serve_archive(linking("bin/x64/sl.common.dll", "../../../../../escaped.dll"));
  LoopbackServer server(launcher.served);
  const Json final = run(server);
  EXPECT_EQ(final["state"], "error");
  EXPECT_EQ(final["message"],
            "Unpacking failed: the archive holds bin/x64/sl.common.dll, which is neither a regular file nor a folder.");
  EXPECT_TRUE(nothing_installed());
  EXPECT_TRUE(work_folder_gone());
}

TEST_F(DlssDownload, AMissingArchiveIsCurlsFailure) {
  DownloadChecks checks;
  // The size and digest are fillers: nothing is served at the path, so the run ends before there
  // is a file to compare.
  checks.dlss = {{"streamline-sdk-v2.14.16.zip", 10, std::string(64, 'a')}};
  launcher.app.set_download_checks(checks);
  LoopbackServer server(launcher.served);
  const Json final = run(server);
  EXPECT_EQ(final["state"], "error");
  const std::string message = final["message"];
  // 22 is curl's exit code for an HTTP error status when it is told to fail on one.
  EXPECT_TRUE(message.starts_with("The download failed: curl: (22) ")) << message;
  EXPECT_NE(message.find("404"), std::string::npos) << message;
  EXPECT_TRUE(work_folder_gone());
}

TEST_F(DlssDownload, ShowsProgressWhileCurlRunsAndRefusesASecondStart) {
  serve_archive(padded(3 * 1024 * 1024));
  // The server holds back the .zip until release(), which keeps the run in its download phase for
  // the checks below.
  LoopbackServer server(launcher.served, {".zip"});
  launcher.serve_at(server.base());
  ASSERT_TRUE(launcher.call("start_dlss_download", {{"confirmed", true}}).ok);
  const uint64_t total = launcher.app.download_checks().dlss.front().size;
  Json seen;
  // The first polls may come before any byte has arrived, hence the wait for done above 0. The
  // last status stays in seen, so the checks below all read one snapshot and the message cannot
  // run ahead of its byte count.
  ASSERT_TRUE(eventually([&] {
    seen = launcher.status("dlss");
    return seen["phase"] == "download" && seen["done"].get<uint64_t>() > 0;
  })) << seen.dump();
  EXPECT_EQ(seen["state"], "running");
  EXPECT_EQ(seen["total"], total);
  EXPECT_EQ(seen["message"], streamline::dlss_progress_text("2.14.16", seen["done"], total));
  EXPECT_TRUE(fs::exists(launcher.streamline_dir() / ".download" / "streamline-sdk-v2.14.16.zip.part"));

  UpscalerAnswer again = launcher.call("start_dlss_download", {{"confirmed", true}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.body, "The DLSS download is already running.");

  // Must come before the wait, since the held transfer cannot finish without it.
  server.release();
  EXPECT_EQ(launcher.wait_for_end("dlss")["state"], "done");
}

TEST(DlssProgressText, RoundsToWholeMebibytes) {
  // 276016170 / 1048576 is about 263.2, shown as 263.
  EXPECT_EQ(streamline::dlss_progress_text("2.14.16", 0, 276016170), "Downloading NVIDIA Streamline 2.14.16 (0 of 263 MiB)");
  // 3 * 1048576 / 4 is 786432 bytes, or 0.75 MiB. It shows as 1, where cutting off the fraction
  // would give 0.
  EXPECT_EQ(streamline::dlss_progress_text("2.14.16", 3 * 1048576 / 4, 276016170),
            "Downloading NVIDIA Streamline 2.14.16 (1 of 263 MiB)");
}

}  // namespace
}  // namespace tavo::testing
