#include "fetch/curl.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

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
  // The system folder's own tool when it is there, else the bare name for the search path.
  testing::TempDir root;
  testing::ScopedEnv system_root{"SystemRoot", platform::path_text(root.path())};
  testing::write_text(root / "System32" / "tar.exe", "");
  EXPECT_EQ(system_tool_path("tar.exe"), root / "System32" / "tar.exe");
  EXPECT_EQ(system_tool_path("curl.exe"), fs::path("curl.exe"));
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
  const fs::path part = fs::path("up") / "a.zip.part";
  const std::vector<std::string> start = {"--fail", "--location", "--silent", "--show-error", "--user-agent",
                                          "tavo-launcher", "--retry", "3", "--retry-max-time", "60", "--speed-limit",
                                          "1024", "--speed-time", "60"};
  const std::vector<std::string> end = {"--output", platform::path_text(part), "--globoff", "--proto", "=https",
                                        "--proto-redir", "=https", "--", "https://x/a.zip"};
  // An unknown size is held to the limit far above any package.
  std::vector<std::string> unknown_size = start;
  unknown_size.insert(unknown_size.end(), {"--max-filesize", "2147483648"});
  unknown_size.insert(unknown_size.end(), end.begin(), end.end());
  EXPECT_EQ(download_command("https://x/a.zip", part, HostingAddresses{}).args, unknown_size);
  std::vector<std::string> known_size = start;
  known_size.insert(known_size.end(), {"--max-filesize", "1000"});
  known_size.insert(known_size.end(), end.begin(), end.end());
  EXPECT_EQ(download_command("https://x/a.zip", part, HostingAddresses{}, {1000}).args, known_size);
}

TEST(CurlFailure, CurlsLastWordsOnceAsASentence) {
  struct Case {
    int code;
    const char* err;
    const char* text;
  };
  const Case cases[] = {
      {6, "curl: (6) Could not resolve host: name.invalid\ncurl: (6) Could not resolve host: name.invalid\n",
       "The download failed: curl: (6) Could not resolve host: name.invalid. Check your internet connection and try "
       "again."},
      {7, "Warning: Problem : connection refused. Will retry in 1 seconds.\r\ncurl: (7) Failed to connect to h port 1: "
          "Couldn't connect to server\r\n",
       "The download failed: curl: (7) Failed to connect to h port 1: Couldn't connect to server. Check your internet "
       "connection and try again."},
      {28, "curl: (28) Operation timed out after 30000 milliseconds with 0 bytes received",
       "The download failed: curl: (28) Operation timed out after 30000 milliseconds with 0 bytes received. Check your "
       "internet connection and try again."},
      {22, "curl: (22) The requested URL returned error: 503\ncurl: (22) The requested URL returned error: 404\n",
       "The download failed: curl: (22) The requested URL returned error: 404."},
      {63, "  curl: (63) Maximum file size exceeded.  ", "The download failed: curl: (63) Maximum file size exceeded."},
      {3, "something else\n", "The download failed: something else."},
      {23, "", "The download failed: curl exited with code 23."},
  };
  for (const Case& c : cases) EXPECT_EQ(curl_failure("The download failed: ", c.code, c.err), c.text) << c.err;
}

}  // namespace
}  // namespace tavo::fetch
