#include "fetch/curl.hpp"

#include <gtest/gtest.h>

namespace tavo::fetch {
namespace {

namespace fs = std::filesystem;

TEST(SystemTools, CurlCommandStartsEveryRunTheSameWay) {
  const platform::ProcessSpec spec = curl_command();
  EXPECT_EQ(spec.program, system_tool_path("curl.exe"));
  EXPECT_EQ(spec.args, (std::vector<std::string>{"--fail", "--location", "--silent", "--show-error",
                                                 "--user-agent", "tavo-launcher"}));
  EXPECT_TRUE(spec.no_window);
  EXPECT_TRUE(spec.below_normal);
}

TEST(SystemTools, ToolNamesFollowThePlatform) {
#ifdef _WIN32
  // Under Wine, as on Windows, the system folder holds both tools or the bare name is kept.
  for (const char* name : {"curl.exe", "tar.exe"}) {
    const auto path = system_tool_path(name);
    EXPECT_EQ(path.filename(), name);
  }
#else
  EXPECT_EQ(system_tool_path("curl.exe"), "curl");
  EXPECT_EQ(system_tool_path("tar.exe"), "bsdtar");
#endif
}

TEST(SystemTools, ProtocolsAreTheSchemesOfTheAddresses) {
  EXPECT_EQ(allowed_protocols(HostingAddresses{}), "=https");
  HostingAddresses loopback;
  loopback.api_base = "http://127.0.0.1:8123";
  EXPECT_EQ(allowed_protocols(loopback), "=http,https");
}

TEST(DownloadCommand, TheAddressComesLastAfterTheEndOfOptions) {
  const platform::ProcessSpec spec = download_command("https://x/a.zip", fs::path("up") / "a.zip.part", HostingAddresses{});
  const std::vector<std::string> expected = {"--fail", "--location", "--silent", "--show-error", "--user-agent",
                                             "tavo-launcher", "--retry", "3", "--speed-limit", "1024", "--speed-time",
                                             "60", "--output", platform::path_text(fs::path("up") / "a.zip.part"),
                                             "--globoff", "--proto", "=https", "--proto-redir", "=https", "--",
                                             "https://x/a.zip"};
  EXPECT_EQ(spec.args, expected);
}

}  // namespace
}  // namespace tavo::fetch
