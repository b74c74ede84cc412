// The stand-in build engine and layouts keep to the contract the launcher relies on.
#include <gtest/gtest.h>

#include "main/json.hpp"
#include "main/layout.hpp"
#include "platform/platform.hpp"
#include "support/standins.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

const fs::path kStandins = testing::standins_dir();

// A code of -1 with both texts empty means the process never started, since run returns before it
// reads or waits.
struct Finished {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs a program to its end; stderr is small enough to read after stdout.
Finished run(const fs::path& program, std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
        std::optional<fs::path> cwd = std::nullopt) {
  platform::ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.env = std::move(env);
  spec.cwd = std::move(cwd);
  spec.out = platform::Stdio::pipe;
  spec.err = platform::Stdio::pipe;
  auto started = platform::start_process(spec);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns one. The early return below does the stopping instead.
  EXPECT_TRUE(started) << started.error();
  Finished result;
  if (!started) return result;
  char buffer[4096];
  // Both pipes are drained before the wait: a child blocked on a full pipe would never exit, and
  // the wait would never return.
  for (long n; (n = started->read_stdout(buffer, sizeof buffer)) > 0;) result.out.append(buffer, static_cast<size_t>(n));
  for (long n; (n = started->read_stderr(buffer, sizeof buffer)) > 0;) result.err.append(buffer, static_cast<size_t>(n));
  result.code = started->wait();
  return result;
}

// On Windows the stand-in interpreter, which plays the stand-in scripts.
fs::path python() {
#ifdef _WIN32
  return testing::standin("python.exe");
#else
  return platform::program_file_name("python.exe");
#endif
}

// The script prints the folder of the layout's executable side on its first output line, and that
// line is the result; the tests hand it to Install::at. If the script fails, the expectation
// reports its stderr and the result is whatever the first line held.
fs::path make_layout(const std::string& mode, const fs::path& folder) {
  Finished made = run(python(), {(kStandins / "make_layout.py").string(), mode, folder.string()});
  EXPECT_EQ(made.code, 0) << made.err;
  // With no newline in the output, find gives npos and substr keeps the whole text.
  std::string line = made.out.substr(0, made.out.find('\n'));
  return line;
}

// The engine's command line as the launcher builds it.
Finished run_engine(const fs::path& script, const fs::path& repo, const fs::path& play, const std::string& skip,
               std::vector<std::pair<std::string, std::string>> env = {}, const std::string& dump = "dump") {
  env.emplace_back("PYTHONUNBUFFERED", "1");
  env.emplace_back("NINJA_STATUS", "[%f/%t] ");
  // The dump argument only changes the --exefs and --romfs paths, which is how a test makes the
  // engine see a different dump. The repository is also the working folder.
  return run(python(),
             {"-u", script.string(), "--repo", repo.string(), "--install", play.string(), "--exefs",
              (repo / dump / "exefs").string(), "--romfs", (repo / dump / "romfs").string(), "--skip", skip},
             std::move(env), repo);
}

Json status_of(const fs::path& play) { return Json::parse(read_text(play / "setup" / "status.json")); }

class StandinEngine : public ::testing::Test {};

TEST_F(StandinEngine, LayoutsAreTheLaunchersInstallModes) {
  TempDir dir;
  fs::path package = make_layout("release", dir / "pkg");
  Install release = Install::at(package);
  EXPECT_TRUE(release.release());
  EXPECT_EQ(*find_repo("", release), dir / "pkg");
  EXPECT_TRUE(fs::is_regular_file(dir / "pkg/engine/tavo_setup.py"));

  fs::path build = make_layout("repo", dir / "checkout");
  Install checkout = Install::at(build);
  EXPECT_FALSE(checkout.release());
  EXPECT_EQ(*find_repo("", checkout), dir / "checkout");
  EXPECT_TRUE(fs::is_regular_file(dir / "checkout/tools/setup/tavo_setup.py"));
}

TEST_F(StandinEngine, CompleteBuildOfACheckoutThenResume) {
  TempDir dir;
  fs::path repo = dir / "checkout";
  make_layout("repo", repo);
  fs::path play = repo / "work" / "play";
  Finished first = run_engine(repo / "tools/setup/tavo_setup.py", repo, play, "doctor");
  // A fatal check, because the status file read below would be missing or incomplete after a
  // failed build.
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_NE(first.out.find("@progress 0 9 x "), std::string::npos) << first.out;
  // The leading newline ties the match to the start of an output line, so the same text in the
  // middle of another line does not count.
  EXPECT_NE(first.out.find("\nscan: 2 2 "), std::string::npos);
  EXPECT_NE(first.out.find("\n[2/2] "), std::string::npos);
  Json status = status_of(play);
  EXPECT_EQ(status["state"], "done");
  std::vector<std::string> names;
  for (const auto& step : status["steps"]) {
    names.push_back(step["name"]);
    EXPECT_EQ(step["state"], "done");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"doctor", "sources", "vastel", "runtime", "ingest", "lift", "link",
                                             "streamline", "done"}));
  EXPECT_TRUE(fs::is_regular_file(repo_game_exe_path(repo)));

  // A finished build is built again from its first step (Rebuild).
  Finished again = run_engine(repo / "tools/setup/tavo_setup.py", repo, play, "doctor");
  EXPECT_EQ(again.code, 0);
  // rfind with position 0 can only match at index 0, so this is a starts-with test: the first
  // output must report 0 of 9 steps finished.
  EXPECT_EQ(again.out.rfind("@progress 0 9 x ", 0), 0u) << again.out;

  // A stopped one goes on where it stopped.
  Json stopped = status_of(play);
  // Two of the nine entries are dropped, which leaves doctor to link as done. Seven finished steps
  // are why the resumed run must open with "@progress 7 9".
  stopped["state"] = "running";
  stopped["steps"].erase(stopped["steps"].size() - 1);  // done
  stopped["steps"].erase(stopped["steps"].size() - 1);  // streamline
  write_text(play / "setup" / "status.json", stopped.dump());
  Finished resumed = run_engine(repo / "tools/setup/tavo_setup.py", repo, play, "doctor");
  EXPECT_EQ(resumed.code, 0);
  EXPECT_EQ(resumed.out.rfind("@progress 7 9 x ", 0), 0u) << resumed.out;

  // Another dump: from the start, even though the last build of the old one was stopped.
  stopped["steps"].erase(stopped["steps"].size() - 1);
  write_text(play / "setup" / "status.json", stopped.dump());
  // The edited status now holds six done steps, so a plain resume would open with "@progress 6 9".
  // Only the changed dump paths explain a start at 0.
  Finished other = run_engine(repo / "tools/setup/tavo_setup.py", repo, play, "doctor", {}, "other-dump");
  EXPECT_EQ(other.code, 0);
  EXPECT_EQ(other.out.rfind("@progress 0 9 x ", 0), 0u) << other.out;
  EXPECT_EQ(status_of(play)["dump"]["exefs"], (repo / "other-dump" / "exefs").string());
}

TEST_F(StandinEngine, ReleasePackageStepsAndTheEmptySkip) {
  TempDir dir;
  fs::path pkg = make_layout("release", dir / "pkg");
  // In a release package the repository and the install folder are the same. The empty skip list
  // is still passed as an argument of its own, and the engine has to accept it.
  Finished built = run_engine(pkg / "engine/tavo_setup.py", pkg, pkg, "");
  ASSERT_EQ(built.code, 0) << built.err;
  Json status = status_of(pkg);
  EXPECT_EQ(status["steps"][0]["name"], "tools");
  EXPECT_EQ(status["steps"].size(), 7u);
  EXPECT_TRUE(fs::is_regular_file(pkg / "tavo.exe"));
}

TEST_F(StandinEngine, PlaysAScenario) {
  TempDir dir;
  fs::path repo = dir / "checkout";
  make_layout("repo", repo);
  // The path goes through Json::dump so that it arrives quoted and escaped; the backslashes of a
  // Windows path pasted in raw would make the scenario invalid JSON.
  write_text(dir / "scenario.json", R"({
    "record": )" + Json((dir / "call.json").string()).dump() + R"(,
    "actions": [
      {"progress": [3, 10, "two words"]},
      {"print": "to the log", "stream": "stderr"},
      {"step": "lift", "state": "failed"},
      {"error": "first"},
      {"error": "second\nline"}
    ],
    "exit": 2})");
  Finished failed = run_engine(repo / "tools/setup/tavo_setup.py", repo, repo / "play", "doctor",
                          {{"TAVO_STANDIN_SCENARIO", (dir / "scenario.json").string()}});
  EXPECT_EQ(failed.code, 2);
  // The newline inside the second error comes out as a backslash and an n, so one error stays one
  // output line. The stderr text must not show up here.
  EXPECT_EQ(failed.out, "@progress 3 10 x two words\n@error first\n@error second\\nline\n");
  EXPECT_EQ(failed.err, "to the log\n");
  Json status = status_of(repo / "play");
  EXPECT_EQ(status["step"], "lift");
  // No build ran in this play folder, so the step set by the scenario is the only entry and sits
  // at index 0.
  EXPECT_EQ(status["steps"][0]["state"], "failed");
  Json call = Json::parse(read_text(dir / "call.json"));
  // The recorded argv starts after the script path: four options with their values fill 0 to 7,
  // which puts --skip at 8 and its value at 9.
  EXPECT_EQ(call["argv"][8], "--skip");
  EXPECT_EQ(call["env"]["NINJA_STATUS"], "[%f/%t] ");
  EXPECT_EQ(call["cwd"], repo.string());
}

TEST_F(StandinEngine, StreamsAndProgressFloods) {
  TempDir dir;
  fs::path repo = dir / "checkout";
  make_layout("repo", repo);
  write_text(dir / "scenario.json", R"({"actions": [
      {"stream": {"progress": 2, "lines": 3, "message": "Working on it"}},
      {"stream": {"lines": 2}},
      {"progress_flood": 5, "message": "Reading", "log_every": 2}
    ]})");
  Finished played = run_engine(repo / "tools/setup/tavo_setup.py", repo, repo / "play", "doctor",
                               {{"TAVO_STANDIN_SCENARIO", (dir / "scenario.json").string()}});
  EXPECT_EQ(played.code, 0) << played.err;
  // Log lines are shared out by whole-number division. With 3 lines over 2 progress reports, the
  // first gets 3*1/2 = 1 line before it and the second brings the total to 3*2/2 = 3. The second
  // stream has no progress, so its two lines come out together and numbering starts again at 1.
  EXPECT_EQ(played.out,
            "build line 1\n@progress 1 2 x Working on it\nbuild line 2\nbuild line 3\n@progress 2 2 x Working on it\n"
            "build line 1\nbuild line 2\n"
            "@progress 1 5 x Reading\n@progress 2 5 x Reading\nstreamed 2 progress lines\n@progress 3 5 x Reading\n"
            "@progress 4 5 x Reading\nstreamed 4 progress lines\n@progress 5 5 x Reading\n");

  // An endless flood ends once nobody reads it.
  write_text(dir / "scenario.json", R"({"actions": [{"progress_flood": null}]})");
  // The process is started by hand because run reads until the output ends, which an endless flood
  // never reaches while someone is reading.
  platform::ProcessSpec spec;
  spec.program = python();
  spec.args = {"-u", (repo / "tools/setup/tavo_setup.py").string(), "--repo", repo.string(), "--install",
               (repo / "play").string(), "--exefs", "exefs", "--romfs", "romfs"};
  spec.env = {{"TAVO_STANDIN_SCENARIO", (dir / "scenario.json").string()}};
  spec.out = platform::Stdio::pipe;
  spec.err = platform::Stdio::null;  // Python's broken-pipe traceback
  auto flood = platform::start_process(spec);
  ASSERT_TRUE(flood) << flood.error();
  char buffer[64];
  // One successful read proves that the flood is under way before its reader goes away; otherwise
  // the test could pass on an engine that never wrote.
  ASSERT_GT(flood->read_stdout(buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer, 12), "@progress 1 ");
  flood->close_stdout();
  // wait_for gives an empty optional when the time runs out, so has_value tells an exit from a
  // timeout, whatever the exit code was.
  const bool ended = flood->wait_for(std::chrono::seconds(60)).has_value();
  EXPECT_TRUE(ended) << "the flood went on without a reader";
  if (!ended) platform::kill_process_tree(flood->id());  // not reaped: the id is still the flood's
}

}  // namespace
}  // namespace tavo
