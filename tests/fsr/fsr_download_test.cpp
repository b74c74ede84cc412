// The FidelityFX download against the stand-in vendor server: five files, each fetched by curl
// and checked, then installed; every failure of the download step; cancelling during the third
// file.
#include "fsr/fsr_download.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "streamline/upscaler_fixture.hpp"

namespace tavo::testing {
namespace {

const char* const kFsrPaths[] = {
    "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v2.4.0/Kits/FidelityFX/signedbin/amd_fidelityfx_loader_vk.dll",
    "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v2.4.0/Kits/FidelityFX/signedbin/amd_fidelityfx_upscaler_vk.dll",
    "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v2.4.0/Kits/FidelityFX/docs/license.md",
    "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v1.1.4/PrebuiltSignedDLL/amd_fidelityfx_vk.dll",
    "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v1.1.4/LICENSE.txt",
};
// Installed names, index for index with kFsrPaths. The two licences gain a version here, which
// their own file names on the server lack.
const char* const kFsrNames[] = {"amd_fidelityfx_loader_vk.dll", "amd_fidelityfx_upscaler_vk.dll",
                                 "license-FidelityFX-v2.4.0.md", "amd_fidelityfx_vk.dll",
                                 "LICENSE-FidelityFX-v1.1.4.txt"};

// Each file has its own length and fill letter, so a mix-up shows in both size and content. File 0
// is 200000 times 'a' plus its 28-character name, 200028 bytes; file 1 is 201030.
std::string content_of(int i) { return std::string(200000 + 1000 * i, static_cast<char>('a' + i)) + kFsrNames[i]; }

// Keeps what is served apart from what is expected: serve_all() sets both to agree, and a test
// then changes one side to provoke a failure. The server is made by each test and handed to
// start().
class FsrDownload : public ::testing::Test {
 public:
  // Serves the five files and expects them; answers the expected rows.
  std::vector<ExpectedFile> serve_all() {
    std::vector<ExpectedFile> rows;
    for (int i = 0; i < 5; ++i) {
      ExpectedFile row = launcher.serve_file(kFsrPaths[i], content_of(i));
      row.name = kFsrNames[i];
      rows.push_back(row);
    }
    expect(rows);
    return rows;
  }
  // Replaces the whole set of checks in the app, so a test that edits its rows after serve_all()
  // must call this again for the edit to count.
  void expect(const std::vector<ExpectedFile>& rows) {
    DownloadChecks checks;
    checks.fsr = rows;
    launcher.app.set_download_checks(checks);
  }
  static uint64_t sum(const std::vector<ExpectedFile>& rows) {
    uint64_t total = 0;
    for (const auto& row : rows) total += row.size;
    return total;
  }

  // The address has to be set before the call, since the port is new with each server. The answer
  // only says whether the run was accepted; its result comes later, through wait_for_end().
  UpscalerAnswer start(LoopbackServer& server) {
    launcher.serve_at(server.base());
    return launcher.call("start_fsr_download", {{"confirmed", true}});
  }

  bool fsr_folder_holds_only_work() const { return UpscalerLauncher::holds_only_work(launcher.fsr_dir()); }
  bool work_folder_gone() const { return UpscalerLauncher::work_folder_gone(launcher.fsr_dir()); }

  UpscalerLauncher launcher;
  // Held back as a function because a case is arranged before its server exists.
  std::function<void(LoopbackServer&)> server_routes;  // more for the server to answer, when set
};

TEST_F(FsrDownload, InstallsTheFiveFilesAndReadsDoneOfTheTotal) {
  const auto rows = serve_all();
  LoopbackServer server(launcher.served);
  ASSERT_TRUE(start(server).ok);
  const Json final = launcher.wait_for_end("fsr");
  const uint64_t total = sum(rows);
  EXPECT_EQ(final, Json({{"state", "done"},
                         {"phase", "done"},
                         {"done", total},
                         {"total", total},
                         {"message", "AMD FidelityFX v2.4.0 / v1.1.4 installed in " +
                                         platform::path_text(launcher.fsr_dir()) + "."}}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(read_text(launcher.fsr_dir() / kFsrNames[i]), content_of(i)) << kFsrNames[i];
  EXPECT_TRUE(work_folder_gone());
  // The files came in their order.
  const auto asked = server.requests();
  ASSERT_EQ(asked.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(asked[i], kFsrPaths[i]);
}

TEST_F(FsrDownload, EveryFailureOfTheDownloadStepEndsTheRunWithItsText) {
  struct Case {
    const char* name;
    // Changes what is served or expected for the second file; answers the message wanted.
    std::function<std::string(FsrDownload&, std::vector<ExpectedFile>&)> arrange;
  };
  const Case cases[] = {
      {"missing", [](FsrDownload& t, std::vector<ExpectedFile>&) {
         // The leading '/' is cut off, as joining an absolute path would drop the served folder.
         fs::remove(t.launcher.served / fs::path(std::string(kFsrPaths[1]).substr(1)));
         return std::string("The download failed: curl: (22) The requested URL returned error: 404.");
       }},
      {"shorter", [](FsrDownload& t, std::vector<ExpectedFile>& rows) {
         // The server announces the shortened length truthfully, so curl succeeds and the size
         // check has to catch it: 201026 bytes where 201030 are expected.
         t.launcher.serve_file(kFsrPaths[1], content_of(1).substr(4));
         return "The download has " + std::to_string(rows[1].size - 4) + " bytes, expected " +
                std::to_string(rows[1].size) + ". Try again.";
       }},
      {"longer, and says so", [](FsrDownload& t, std::vector<ExpectedFile>&) {
         // Four bytes too many are announced in Content-Length, so curl itself refuses the file.
         t.launcher.serve_file(kFsrPaths[1], content_of(1) + "more");
         return std::string("The download failed: curl: (63) Maximum file size exceeded.");
       }},
      {"a body that never ends and says no length", [](FsrDownload& t, std::vector<ExpectedFile>& rows) {
         // A route wins over the file of the same path, so the served copy is not used. How many
         // bytes arrive before the stop varies, hence a pattern instead of a fixed text.
         t.server_routes = [](LoopbackServer& server) { server.serve_endless(kFsrPaths[1]); };
         return "^The download has [0-9]+ bytes, expected " + std::to_string(rows[1].size) + "\\. Try again\\.$";
       }},
      {"wrong content", [](FsrDownload& t, std::vector<ExpectedFile>& rows) {
         std::string other = content_of(1);
         // The length stays the same, so the size check passes and only the digest can tell the
         // difference.
         other[0] = 'z';
         t.launcher.serve_file(kFsrPaths[1], other);
         return "The download is damaged (SHA-256 " + sha256_hex(other) + ", expected " + rows[1].sha256 + "). Try again.";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the case before: the second file is written again and the rows match it.
    auto rows = serve_all();
    server_routes = nullptr;
    // The message wanted, or its pattern when it begins with "^".
    const std::string wanted = c.arrange(*this, rows);
    LoopbackServer server(launcher.served);
    if (server_routes) server_routes(server);
    ASSERT_TRUE(start(server).ok);
    Json final = launcher.wait_for_end("fsr");
    if (wanted.starts_with("^")) {
      EXPECT_TRUE(std::regex_match(final["message"].get<std::string>(), std::regex(wanted))) << final["message"];
      // Once the pattern has matched, it stands in for the message so that the comparison below
      // can cover the whole status.
      final["message"] = wanted;
    }
    EXPECT_EQ(final, Json({{"state", "error"}, {"phase", ""}, {"done", 0}, {"total", 0}, {"message", wanted}}));
    EXPECT_TRUE(fsr_folder_holds_only_work());
    EXPECT_TRUE(work_folder_gone());
    // Nothing after the failed file was asked for.
    EXPECT_EQ(server.requests().size(), 2u);
  }
}

TEST_F(FsrDownload, CancelDuringTheThirdFileLeavesNothingAndTheNextStartRunsAgain) {
  const auto rows = serve_all();
  // Only the third file's path ends this way. The server sends half of it and waits, which keeps
  // the run inside that file until it is cancelled.
  LoopbackServer server(launcher.served, {"/docs/license.md"});
  ASSERT_TRUE(start(server).ok);
  Json seen;
  ASSERT_TRUE(eventually([&] {
    seen = launcher.status("fsr");
    // Strictly more than the first two files, 401058 bytes, proves that part of the third has been
    // counted; equality could still mean it had not begun.
    return seen["done"].get<uint64_t>() > rows[0].size + rows[1].size;
  })) << seen.dump();
  EXPECT_EQ(seen["phase"], "download");
  EXPECT_EQ(seen["total"], sum(rows));
  EXPECT_EQ(seen["message"], fsr::fsr_progress_text(3, 5, seen["done"], sum(rows)));

  EXPECT_TRUE(launcher.call("cancel_fsr_download").ok);
  const Json final = launcher.wait_for_end("fsr");
  EXPECT_EQ(final, Json({{"state", "error"}, {"phase", ""}, {"done", 0}, {"total", 0}, {"message", "Download cancelled."}}));
  EXPECT_TRUE(fsr_folder_holds_only_work());
  EXPECT_TRUE(work_folder_gone());

  // The flag stays set until the next start clears it.
  server.release();
  // The same server serves this run; with the hold released, the third file now comes whole.
  ASSERT_TRUE(start(server).ok);
  EXPECT_EQ(launcher.wait_for_end("fsr")["state"], "done");
}

TEST_F(FsrDownload, AFileWithoutADigestIsRefusedBeforeAnythingIsFetched) {
  auto rows = serve_all();
  rows[2].sha256.clear();
  // serve_all() has already handed over rows with every digest, so the changed ones must replace
  // them.
  expect(rows);
  LoopbackServer server(launcher.served);
  UpscalerAnswer refused = start(server);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body,
            "This build cannot verify license-FidelityFX-v2.4.0.md: it has no SHA-256 for that file, so nothing is "
            "downloaded.");
  // The start call itself refuses, so no run begins: the state stays idle instead of turning to
  // error, and the install folder is not even created.
  EXPECT_EQ(launcher.status("fsr")["state"], "idle");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(launcher.fsr_dir()));
}

TEST(FsrProgressText, OneDecimalOfMebibytes) {
  // 45574197 bytes are 43.46 MiB and 36174880 are 34.499 MiB, so both figures show rounding to the
  // nearest tenth; cutting off would give 43.4 and 34.4.
  EXPECT_EQ(fsr::fsr_progress_text(1, 5, 0, 45574197), "Downloading AMD FidelityFX (1/5: 0.0 of 43.5 MiB)");
  EXPECT_EQ(fsr::fsr_progress_text(3, 5, 36174880, 45574197), "Downloading AMD FidelityFX (3/5: 34.5 of 43.5 MiB)");
}

}  // namespace
}  // namespace tavo::testing
