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

Fetched download(const std::string& url, const HostingAddresses& hosting) {
  TempDir dir;
  const fs::path part = dir / "file.part";
  auto curl = RunningTool::start(download_command(url, part, hosting));
  EXPECT_TRUE(curl) << (curl ? "" : curl.error());
  if (!curl) return {fail("curl did not start"), false};
  std::atomic<bool> cancel{false};
  Status status = follow_download(**curl, part, cancel, "Download cancelled.", [](uint64_t) {});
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

}  // namespace
}  // namespace tavo::fetch
