// The release query with the real curl against a loopback server.
#include "update/release_check.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "fetch/loopback_server.hpp"
#include "main/dispatcher.hpp"
#include "main/startup.hpp"
#include "support/fake_shell.hpp"


namespace tavo::update {
namespace {

// Runs the release query end to end: the argument list is compared as data, then real curl
// processes fetch answers prepared on a loopback server, and the parsed release or the error
// sentence is checked. The last two tests go one layer up and send the same check through the
// command dispatcher, where the outcome comes back through a reply callback. A route has to be
// served before the query that reads it, and an app needs its hosting and managed states before a
// command is dispatched.
constexpr const char* kListPath = "/repos/Vantor512/tavo-do2-recomp/releases";

// The whole list is compared in order, so adding or moving a flag fails here. `--fail` is what
// turns a 404 into curl's exit 22, which the 404 row further down expects, and `--` keeps the
// address from being read as an option.
TEST(ReleaseQuery, CommandLine) {
  HostingAddresses hosting;
  const platform::ProcessSpec spec = release_query_command(hosting);
  EXPECT_EQ(spec.program, platform::system_tool_path("curl.exe"));
  const std::vector<std::string> expected = {
      "--fail", "--location", "--silent", "--show-error", "--user-agent", "tavo-launcher", "--retry", "2",
      "--retry-all-errors", "--max-time", "30", "--header", "Accept: application/vnd.github+json", "--globoff",
      "--proto", "=https", "--proto-redir", "=https", "--",
      "https://api.github.com/repos/Vantor512/tavo-do2-recomp/releases?per_page=20"};
  EXPECT_EQ(spec.args, expected);
  EXPECT_TRUE(spec.no_window);
  EXPECT_TRUE(spec.below_normal);
}

// One release as the API words it. The name is left empty on purpose: the dispatcher test expects
// the tag to stand in for it.
std::string release_json(const std::string& tag, bool draft = false, const std::string& notes = "notes") {
  Json asset = {{"name", "tavo-do2-recomp-" + tag + ".zip"},
                {"browser_download_url", "https://example.test/a.zip"},
                {"size", 10},
                {"digest", "sha256:" + std::string(64, 'b')}};
  return compact(Json{{"tag_name", tag}, {"name", ""}, {"body", notes}, {"html_url", "https://example.test/" + tag},
                      {"draft", draft}, {"assets", Json::array({asset})}});
}

TEST(FetchLatestRelease, AnswersOfTheServer) {
  testing::LoopbackServer server;
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string version;  // empty: the error below (matched at its start)
    std::string error;
  };
  // The highest version comes last, so neither taking the first entry nor comparing as text gives
  // the right answer: as text "0.9.9" sorts above "0.9.19". Twenty notes of 8000 bytes make over
  // 160000 bytes.
  std::string big = "[";
  for (int i = 0; i < 20; ++i) big += (i ? "," : "") + release_json("0.9." + std::to_string(i), false, std::string(8000, 'n'));
  big += "]";
  // Keeps the large row meaningful: with shorter notes it would still pass but no longer show that
  // an answer beyond 64 KiB is read whole.
  ASSERT_GT(big.size(), 65536u);
  // A leading "v" is dropped from the version, and a tag without one is taken as it is. Errors are
  // matched at their start because the rest is worded by the parser or by curl.
  const Case cases[] = {
      {"a newer release", 200, "[" + release_json("v0.2.0") + "," + release_json("v0.1.0") + "]", "0.2.0", ""},
      {"only drafts", 200, "[" + release_json("v9.0.0", true) + "]", "", "GitHub has no published releases yet."},
      {"an empty list", 200, "[]", "", "GitHub has no published releases yet."},
      {"a single object", 200, release_json("v1.0.0"), "1.0.0", ""},
      {"more than 64 KiB", 200, big, "0.9.19", ""},
      {"not JSON", 200, "<html>", "", "GitHub sent an unexpected answer: "},
      {"a 404", 404, "{\"message\":\"Not Found\"}", "", "Could not reach GitHub: curl: (22) "},
  };
  for (const auto& c : cases) {
    server.serve(kListPath, c.status, c.body, "application/json");
    auto release = fetch_latest_release(server.hosting());
    if (c.version.empty()) {
      ASSERT_FALSE(release) << c.what;
      EXPECT_TRUE(release.error().starts_with(c.error)) << c.what << ": " << release.error();
    } else {
      ASSERT_TRUE(release) << c.what << ": " << release.error();
      EXPECT_EQ(release->version, c.version) << c.what;
    }
  }
}

TEST(FetchLatestRelease, AReleaseWithoutAPackage) {
  testing::LoopbackServer server;
  // Draft flag, name, notes and page address are absent too, so the query must also cope with
  // missing keys.
  server.serve(kListPath, 200, compact(Json::array({Json{{"tag_name", "v0.5.0"}, {"assets", Json::array()}}})));
  auto release = fetch_latest_release(server.hosting());
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->asset_url, "");
  EXPECT_EQ(release->sha256, "");
}

TEST(FetchLatestRelease, AnAnswerFarLargerThanAnyListIsCutOff) {
  testing::LoopbackServer server;
  // First without a stated size, then with 400 MiB stated; both must end in the same sentence.
  for (std::optional<uint64_t> said : {std::optional<uint64_t>(), std::optional<uint64_t>(uint64_t{400} << 20)}) {
    // Never ends by itself: only the launcher's limit stops it.
    server.serve_endless(kListPath, said);
    auto release = fetch_latest_release(server.hosting());
    ASSERT_FALSE(release);
    EXPECT_EQ(release.error(), "GitHub sent an unexpected answer: it is larger than 8 MiB.");
  }
}

// Whatever the retries, the check says once what curl said of its last attempt, and asks to
// check the connection when there was none.
TEST(CheckUpdateCommand, NoConnectionIsOneSentenceThatAsksToCheckTheConnection) {
  // Started and stopped again to obtain a port where nothing listens any more.
  testing::LoopbackServer closed;
  closed.stop();
  HostingAddresses unresolvable;
  // The `.invalid` top-level domain is reserved and never resolves, so this row needs no network.
  unresolvable.api_base = "http://name.invalid";
  struct Case {
    const char* what;
    HostingAddresses hosting;
    std::string starts;
  };
  const Case cases[] = {
      {"nothing listens", closed.hosting(), "Could not reach GitHub: curl: (7) Failed to connect to 127.0.0.1 port "},
      {"a name that does not resolve", unresolvable, "Could not reach GitHub: curl: (6) Could not resolve host: name.invalid."},
  };
  for (const Case& c : cases) {
    App app;
    app.set_hosting(c.hosting);
    register_managed_states(app);
    const CommandTable table = build_command_table();
    // The reply may come from another thread; `get()` below waits for it. The promise takes one
    // value, so a second reply would throw.
    std::promise<std::pair<bool, std::string>> answer;
    ASSERT_TRUE(dispatch_command(app, table, "check_update", CallArgs{},
                                 shell::Reply{[&answer](bool ok, std::string body) { answer.set_value({ok, std::move(body)}); }}));
    auto [ok, body] = answer.get_future().get();
    app.join_runtime();
    EXPECT_FALSE(ok) << c.what;
    EXPECT_TRUE(body.starts_with(c.starts)) << c.what << ": " << body;
    EXPECT_TRUE(body.ends_with(". Check your internet connection and try again.")) << c.what << ": " << body;
    // First and last occurrence being the same means one curl message, though `--retry 2` allows
    // three attempts that can each print one.
    EXPECT_EQ(body.find("curl: ("), body.rfind("curl: (")) << c.what << ": " << body;
    EXPECT_EQ(body.find('\n'), std::string::npos) << c.what << ": " << body;
  }
}

TEST(CheckUpdateCommand, AnswersThroughTheDispatcher) {
  testing::LoopbackServer server;
  App app;
  app.set_hosting(server.hosting());
  testing::FakeShell shell;
  app.attach_shell(&shell);
  register_managed_states(app);
  const CommandTable table = build_command_table();
  // One version far above the launcher's own and one equal to it: equal does not count as newer.
  // Both passes share one app, so an answer remembered from the first would fail the second.
  for (const auto& [tag, newer] : {std::pair{"v99.0.0", true}, std::pair{"v0.1.4", false}}) {
    server.serve(kListPath, 200, "[" + release_json(tag) + "]");
    std::promise<std::pair<bool, std::string>> answer;
    ASSERT_TRUE(dispatch_command(app, table, "check_update", CallArgs{},
                                 shell::Reply{[&answer](bool ok, std::string body) { answer.set_value({ok, std::move(body)}); }}));
    auto [ok, body] = answer.get_future().get();
    ASSERT_TRUE(ok) << body;
    const Json check = Json::parse(body);
    // The launcher's own version, written out here and in the second tag above; both have to
    // follow when it changes.
    EXPECT_EQ(check["current"], "0.1.4");
    EXPECT_EQ(check["latest"]["version"], std::string(tag).substr(1));
    EXPECT_EQ(check["latest"]["name"], tag);
    EXPECT_EQ(check["newer"], newer) << tag;
    EXPECT_EQ(check["package"], false);  // the test binary does not run from a release package
  }
  // Joined while the shell still exists: it is declared after the app and so destroyed before it.
  app.join_runtime();
}

}  // namespace
}  // namespace tavo::update
