// start_report and open_reports_dir, with the stand-in report script.
#include "play/reports.hpp"

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "play/launch_command.hpp"
#include "play_fixture.hpp"
#include "support/scoped_env.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::PlayLauncher;
using testing::read_json;
using testing::write_text;

// The stand-in report script runs through the machine's python3 (on Windows the stand-in
// interpreter).

Json wait_for_report(const PlayLauncher& l) {
  // The record stays until someone removes it, so a second wait in the same test would return the
  // old one at once.
  const fs::path record = l.play / "work" / "reports" / "standin-report.json";
  // Read until it parses: under Wine the file can be seen before it can be opened.
  Json report;
  // read_json turns a missing or half-written file into a null value, which is not an object, so
  // polling goes on. If the time runs out the expectation fails but the function still returns,
  // and the caller's checks run on what was read last.
  EXPECT_TRUE(eventually([&] {
    report = read_json(record);
    return report.is_object();
  }));
  return report;
}

TEST(StartReport, ReleasePackageReplaysTheGamesStart) {
  PlayLauncher l(true);
  if (!testing::real_python3()) GTEST_SKIP() << "no python3 on this machine";
  testing::install_program(testing::standin("report.py"), l.exe_dir / "tools" / "report.py");
  write_text(l.play / "launch.env", "MY_TRACE=1\n");
  auto answer = l.call("start_report");
  ASSERT_TRUE(answer.ok) << answer.body;
  EXPECT_EQ(answer.json(), platform::path_text(l.play / "work" / "reports"));

  Json report = wait_for_report(l);
  const Json& argv = report["argv"];
  // This has to stop the test, because indexing a const array past its end is undefined. The 13
  // are four arguments for the script (0 to 3), the separator "--" (4) and the game's own command
  // line (5 to 12).
  ASSERT_EQ(argv.size(), 13u);
  EXPECT_EQ(argv[0], "--root");
  EXPECT_EQ(argv[1], path_arg(l.play));
  EXPECT_EQ(argv[2], "--exe");
  EXPECT_EQ(argv[3], path_arg(l.play / "tavo.exe"));
  EXPECT_EQ(argv[4], "--");
  EXPECT_EQ(argv[5], "--exefs");
  EXPECT_EQ(argv[6], path_arg(l.play / "exefs"));
  EXPECT_EQ(argv[11], "--log");
  // A process reads back its working directory with links resolved, so the expected path is made
  // canonical first. The paths in argv are passed as text and need no such step.
  EXPECT_EQ(fs::path(report["cwd"].get<std::string>()), fs::canonical(l.play));
  const Json& env = report["env"];
  EXPECT_EQ(env["DRAV_INI"], path_arg(l.play / "drav.ini"));
  EXPECT_EQ(env["VELK_NX2_TRY_TEX_WRITEBACK"], "2");
  // This is the line written to launch.env above: the user's own variables reach the report run
  // too.
  EXPECT_EQ(env["MY_TRACE"], "1");
  EXPECT_FALSE(env.contains("DRAV_LAUNCHER_DIR"));

  // Nobody waits for the script, and it leaves no zombie behind.
  const uint32_t pid = report["pid"].get<uint32_t>();
  // On POSIX a child that has exited keeps its pid until it is waited for.
  EXPECT_TRUE(eventually([&] { return !platform::process_alive(pid); }));
}

TEST(StartReport, RepositoryCheckoutWithItsOwnPython) {
  PlayLauncher l(false);
  auto python = testing::real_python3();
  if (!python) GTEST_SKIP() << "no python3 on this machine";
  testing::install_program(testing::standin("report.py"), l.repo / "tools" / "report.py");
  // The interpreter is ZQ4_PYTHON as set, else the system's Python by name, found on PATH.
  testing::ScopedEnv zq4_python("ZQ4_PYTHON", std::nullopt);
#ifdef _WIN32
  testing::ScopedEnv path("PATH", platform::path_text(python->parent_path()) + ";" + platform::get_env("PATH").value_or(""));
#endif
  ASSERT_TRUE(l.call("start_report").ok);
  Json report = wait_for_report(l);
  // Here the arguments end after the game's path: there is no "--" and no game command line,
  // unlike in a release package.
  EXPECT_EQ(report["argv"], Json::array({"--root", path_arg(l.play), "--exe", path_arg(l.game_exe())}));

  fs::remove(l.play / "work" / "reports" / "standin-report.json");
  // The same launcher now gives a different result, so the variable is read at each call. The text
  // after the last colon is the system's reason, so only the start of the message is compared.
  zq4_python.set((l.dir / "no-such-python").string());
  auto answer = l.call("start_report");
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.body.starts_with("cannot start " + (l.dir / "no-such-python").string() + ": ")) << answer.body;
}

TEST(StartReport, MissingScriptOrGame) {
  PlayLauncher l(true);
  // The fixture has already installed the game, so only the script is missing here. Below it is
  // the other way round.
  auto answer = l.call("start_report");
  EXPECT_EQ(answer.body, platform::path_text(l.exe_dir / "tools" / "report.py") +
                             " is missing. Download the release again and unpack all of it over this folder.");
  testing::install_program(testing::standin("report.py"), l.exe_dir / "tools" / "report.py");
  fs::remove(l.game_exe());
  answer = l.call("start_report");
  EXPECT_EQ(answer.body, "The game is not built yet: press Set up first, then record the report.");
  // Neither refusal leaves an empty reports folder behind.
  EXPECT_FALSE(fs::exists(l.play / "work" / "reports"));
}

TEST(OpenReportsDir, CreatesTheFolderAndOpensIt) {
  PlayLauncher l(true);
  std::vector<fs::path> opened;
  // Stands in for the system's way of opening a folder and notes each path it is given.
  auto open = [&](const fs::path& path) -> Status {
    opened.push_back(path);
    return {};
  };
  ASSERT_TRUE(open_reports_dir(l.site(), open));
  EXPECT_TRUE(fs::is_directory(l.play / "work" / "reports"));
  EXPECT_EQ(opened, std::vector<fs::path>{l.play / "work" / "reports"});

  // With a plain file named work, the folder work/reports cannot be created.
  fs::remove_all(l.play / "work");
  write_text(l.play / "work", "a file where the folder goes");
  Status blocked = open_reports_dir(l.site(), open);
  EXPECT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().find("(os error"), std::string::npos);
  // Still the one call from before: when the folder cannot be made, the opener is not called.
  EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace tavo
