// The download loop with the real curl (the stand-in under Wine) against a loopback server:
// what the self-update and both upscaler downloads say when a download goes wrong.
#include <gtest/gtest.h>

#include <atomic>

#include "fetch/curl.hpp"
#include "fetch/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace tavo::fetch {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::TempDir;

struct Fetched {
  Status status;
  bool part_left = false;
};

Fetched download(const std::string& url, const HostingAddresses& hosting, const DownloadLimits& limits = {}) {
  TempDir dir;
  const fs::path part = dir / "file.part";
  auto curl = RunningTool::start(download_command(url, part, hosting, limits));
  EXPECT_TRUE(curl) << (curl ? "" : curl.error());
  if (!curl) return {fail("curl did not start"), false};
  std::atomic<bool> cancel{false};
  Status status = follow_download(**curl, part, cancel, "Download cancelled.", [](uint64_t) {}, limits);
  std::error_code ec;
  return {std::move(status), fs::exists(part, ec)};
}

TEST(FollowDownload, NoConnectionIsOneSentenceThatAsksToCheckTheConnection) {
  LoopbackServer closed;
  closed.stop();
  HostingAddresses unresolvable;
  unresolvable.web_base = "http://name.invalid";
  struct Case {
    const char* what;
    std::string url;
    HostingAddresses hosting;
    std::string starts;
  };
  const Case cases[] = {
      {"nothing listens", closed.base() + "/a.zip", closed.hosting(),
       "The download failed: curl: (7) Failed to connect to 127.0.0.1 port "},
      {"a name that does not resolve", "http://name.invalid/a.zip", unresolvable,
       "The download failed: curl: (6) Could not resolve host: name.invalid."},
  };
  for (const Case& c : cases) {
    const Fetched got = download(c.url, c.hosting);
    ASSERT_FALSE(got.status) << c.what;
    const std::string& text = got.status.error();
    EXPECT_TRUE(text.starts_with(c.starts)) << c.what << ": " << text;
    EXPECT_TRUE(text.ends_with(". Check your internet connection and try again.")) << c.what << ": " << text;
    EXPECT_EQ(text.find("curl: ("), text.rfind("curl: (")) << c.what << ": " << text;
  }
}

TEST(FollowDownload, MoreThanTheSizeEndsTheDownloadAsSoonAsItArrives) {
  LoopbackServer server;
  // Neither body ever ends: only the download's own limit stops them.
  server.serve_endless("/unsaid");
  server.serve_endless("/said", uint64_t{300} << 20);
  const Fetched unsaid = download(server.base() + "/unsaid", server.hosting(), {1000});
  ASSERT_FALSE(unsaid.status);
  const std::string& text = unsaid.status.error();
  EXPECT_TRUE(text.starts_with("The download has ") && text.ends_with(" bytes, expected 1000. Try again.")) << text;
  EXPECT_GT(std::stoull(text.substr(17)), 1000u) << text;

  const Fetched said = download(server.base() + "/said", server.hosting(), {1000});
  ASSERT_FALSE(said.status);
  EXPECT_EQ(said.status.error(), "The download failed: curl: (63) Maximum file size exceeded.");
}

// A release that states no size still has a limit, far above any package; the test lowers it
// so that a body without end reaches it soon.
TEST(FollowDownload, AnUnknownSizeStopsAtTheLimit) {
  LoopbackServer server;
  server.serve_endless("/unsaid");
  server.serve_endless("/said", uint64_t{300} << 20);
  DownloadLimits limits;
  limits.unknown_size_limit = uint64_t{1} << 20;
  for (const char* path : {"/unsaid", "/said"}) {
    const Fetched got = download(server.base() + path, server.hosting(), limits);
    ASSERT_FALSE(got.status) << path;
    EXPECT_EQ(got.status.error(), "The download is larger than 1 MiB, far more than expected, so it was stopped.")
        << path;
  }
  // A limit in the GiB is said in MiB.
  EXPECT_EQ(unknown_size_text(uint64_t{2} << 30),
            "The download is larger than 2048 MiB, far more than expected, so it was stopped.");
}

TEST(FollowDownload, AStallEndsTheDownloadWithoutARetry) {
  LoopbackServer server;
  server.serve_stalled("/stalled", 100, 5000);
  const Fetched got = download(server.base() + "/stalled", server.hosting(), {5000, 2});
  ASSERT_FALSE(got.status);
  EXPECT_EQ(got.status.error(),
            "The download failed: curl: (28) Operation too slow. Less than 1024 bytes/sec transferred the last 2 "
            "seconds. Check your internet connection and try again.");
  EXPECT_EQ(server.hits("/stalled"), 1u);
}

}  // namespace
}  // namespace tavo::fetch
