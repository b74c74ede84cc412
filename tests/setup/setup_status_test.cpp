// The setup status report over laid-out launchers of both modes.
#include "setup/setup_status.hpp"

#include <gtest/gtest.h>

#include "main/system_helpers.hpp"
#include "setup/setup_fixture.hpp"

namespace tavo::setup {
namespace {

namespace fs = std::filesystem;
using testing::Mode;
using testing::SetupLauncher;
using testing::write_text;

// Walks the members in the object's stored order. The expected lists are not alphabetical
// (progress, steps, complete and so on), so comparing them with this result pins the order in
// which the report is written as well as which members it has.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// Takes one member from each element and keeps the array's order, so a single comparison checks
// the count, the order and the values together. Each element must hold a string under `key`, or
// the conversion throws.
std::vector<std::string> field(const Json& list, const char* key) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item[key]);
  return out;
}

// Holds no state and only gives the tests a common name. Each test lays out its own SetupLauncher
// in a temporary folder, so no record, log or config carries over between them.
class SetupStatusReport : public ::testing::Test {};

// Puts the text where the engine keeps its record in the play folder. The text goes in exactly as
// given, which lets a case supply JSON that does not parse.
void write_engine_status(const SetupLauncher& l, const std::string& text) {
  write_text(l.play / "setup" / "status.json", text);
}

// Pins the full JSON shape of the report when the engine has left no status.json and no job has
// started. Member names, their order and the user-facing titles are all compared literally, so
// changing one of them means changing this test too.
TEST_F(SetupStatusReport, CheckoutBeforeAnyBuild) {
  SetupLauncher l(Mode::checkout);
  Config config = l.config();
  // A stored job count makes the value expected further down independent of the machine. The
  // config is loaded, changed and stored again because a fresh one would lose the dump folder that
  // the launcher's constructor saved.
  config.jobs = 3;
  l.store(config);
  Json report = to_json(setup_status(*l.shared, l.where()));
  EXPECT_EQ(keys(report), (std::vector<std::string>{"progress", "steps", "complete", "tools", "log", "jobs", "package",
                                                    "cpu_problem", "cpu_note"}));
  EXPECT_EQ(report["progress"], Json({{"state", "idle"}, {"step", ""}, {"done", 0}, {"total", 0}, {"message", ""}}));
  EXPECT_EQ(keys(report["progress"]), (std::vector<std::string>{"state", "step", "done", "total", "message"}));
  EXPECT_EQ(field(report["steps"], "id"), (std::vector<std::string>{"doctor", "sources", "vastel", "runtime", "ingest",
                                                                     "lift", "link", "streamline", "done"}));
  EXPECT_EQ(field(report["steps"], "title"),
            (std::vector<std::string>{"Check this machine", "Fetch the build sources",
                                      "Get the VASTEL renderer", "Build the runtime", "Read the game files",
                                      "Recompile the game code", "Link the game", "Set up NVIDIA DLSS", "Finish"}));
  // The first step stands for the rest here, because the loop below checks the values of each one.
  EXPECT_EQ(keys(report["steps"][0]), (std::vector<std::string>{"id", "title", "state", "detail"}));
  for (const auto& step : report["steps"]) {
    EXPECT_EQ(step["state"], "todo");
    EXPECT_EQ(step["detail"], "");
  }
  EXPECT_EQ(report["complete"], false);
  EXPECT_EQ(field(report["tools"], "name"),
            (std::vector<std::string>{"Visual Studio C++ tools", "LLVM (clang-cl)", "CMake", "Ninja",
                                      "Python 3.12 (lz4, capstone, zstandard)", "Git"}));
  EXPECT_EQ(keys(report["tools"][0]), (std::vector<std::string>{"name", "ok", "found", "hint"}));
  // The Python the probe is given (ZQ4_PYTHON) is found; Visual Studio never is here.
  EXPECT_EQ(report["tools"][4]["ok"], true);
  EXPECT_EQ(report["tools"][4]["found"], platform::display_path(testing::machine_python()));
  EXPECT_EQ(report["tools"][0]["ok"], false);
  EXPECT_EQ(report["tools"][0]["found"], "");
  EXPECT_EQ(report["tools"][0]["hint"], "Visual Studio 2022 Build Tools or newer with \"Desktop development with C++\".");
  EXPECT_EQ(report["jobs"], 3);
  EXPECT_EQ(report["package"], false);
  EXPECT_EQ(report["log"], Json::array());
}

// Each case pairs an engine record with a job status and gives the state expected for each step in
// checkout order, so "link" is the seventh entry. A job step that is not in the list, such as
// "python", marks nothing as running. Of two entries for one step the later counts: doctor failed,
// then done, reads done. The bare 5 and the entry without a state are ignored.
TEST_F(SetupStatusReport, StepStatesFromTheEngineRecord) {
  struct Case {
    const char* status_json;
    std::vector<std::string> states;  // the nine steps of a checkout
    bool complete;
    // A case that leaves this out gets a default status, which the first test shows to be "idle".
    // Assigning it in the loop also clears the job of the case before.
    SetupStatus job = {};  // the launcher's build job
  } cases[] = {
      // No build job runs: the step the engine's record names was cut short, and is paused.
      {R"({"step": "link", "steps": [{"name": "ingest", "state": "done"}, {"name": "lift", "state": "failed"}]})",
       {"todo", "todo", "todo", "todo", "done", "error", "paused", "todo", "todo"}, false},
      {R"({"step": "link"})", {"todo", "todo", "todo", "todo", "todo", "todo", "paused", "todo", "todo"}, false,
       {"cancelled", "", 0, 0, "Paused. Set up continues where it stopped."}},
      // This run's build failed on the engine's step.
      {R"({"step": "link"})", {"todo", "todo", "todo", "todo", "todo", "todo", "error", "todo", "todo"}, false,
       {"error", "", 0, 0, "it failed"}},
      // While the job runs, the engine's step and the job's own both run.
      {R"({"step": "link", "steps": [{"name": "ingest", "state": "done"}, {"name": "lift", "state": "failed"}]})",
       {"todo", "todo", "todo", "todo", "done", "error", "running", "todo", "todo"}, false, {"running", "python", 0, 0, ""}},
      {R"({"step": "ingest", "steps": [{"name": "doctor", "state": "done"}]})",
       {"done", "running", "todo", "todo", "running", "todo", "todo", "todo", "todo"}, false, {"running", "sources", 0, 0, ""}},
      {R"({"steps": [{"name": "doctor", "state": "failed"}, {"name": "doctor", "state": "done"}, 5, {"name": "sources"}]})",
       {"done", "todo", "todo", "todo", "todo", "todo", "todo", "todo", "todo"}, false},
      {R"({"state": "done", "steps": [{"name": "doctor", "state": "done"}, {"name": "sources", "state": "done"},
          {"name": "vastel", "state": "done"}, {"name": "runtime", "state": "done"}, {"name": "ingest", "state": "done"},
          {"name": "lift", "state": "done"}, {"name": "link", "state": "done"}, {"name": "streamline", "state": "done"},
          {"name": "done", "state": "done"}]})",
       std::vector<std::string>(9, "done"), true},
      {"{not json", std::vector<std::string>(9, "todo"), false},
  };
  SetupLauncher l(Mode::checkout);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status_json) + ", job " + c.job.state);
    write_engine_status(l, c.status_json);
    {
      // The inner block releases the mutex before setup_status is called with the same shared
      // state.
      std::lock_guard lock(l.shared->status_mutex);
      l.shared->status = c.job;
    }
    SetupReport report = setup_status(*l.shared, l.where());
    std::vector<std::string> states;
    for (const auto& step : report.steps) states.push_back(step.state);
    EXPECT_EQ(states, c.states);
    // Complete is expected in just one case, where the record's own state is "done" and the nine
    // steps are done as well.
    EXPECT_EQ(report.complete, c.complete);
  }
}

// A package starts with "tools" and has no "sources", "vastel" or "runtime" step, which leaves
// seven. Its tool list is expected to be empty, where a checkout lists the machine's build tools.
TEST_F(SetupStatusReport, ReleasePackage) {
  SetupLauncher l(Mode::release);
  SetupReport report = setup_status(*l.shared, l.where());
  std::vector<std::string> ids;
  for (const auto& step : report.steps) ids.push_back(step.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"tools", "doctor", "ingest", "lift", "link", "streamline", "done"}));
  EXPECT_EQ(report.steps[0].title, "Get the compiler");
  EXPECT_TRUE(report.tools.empty());
  EXPECT_TRUE(report.package);
}

TEST_F(SetupStatusReport, WithoutGameFilesTheRestIsStillReported) {
  SetupLauncher l(Mode::checkout);
  Config config = l.config();
  // The launcher's constructor stored a usable dump folder, so the missing-files case has to be
  // made by clearing it.
  config.dump_dir = "";
  l.store(config);
  {
    // The log and the status have a mutex each, so each is set under its own lock.
    std::lock_guard lock(l.shared->log_mutex);
    l.shared->log = {"an earlier line"};
  }
  {
    std::lock_guard lock(l.shared->status_mutex);
    l.shared->status = SetupStatus{"error", "", 0, 0, "it failed"};
  }
  Json report = to_json(setup_status(*l.shared, l.where()));
  EXPECT_EQ(report["steps"], Json::array());
  EXPECT_EQ(report["complete"], false);
  // These are the six checks of a checkout without ZQ4_ENV; setting that variable adds a seventh
  // row in front.
  EXPECT_EQ(report["tools"].size(), 6u);
  EXPECT_EQ(report["log"], Json({"an earlier line"}));
  EXPECT_EQ(report["progress"]["state"], "error");
  EXPECT_EQ(report["progress"]["message"], "it failed");
  // Whether the processor has a problem depends on the machine running the test, so only the type
  // is checked. The job count below gets no more than a lower bound, as this test stores none.
  EXPECT_TRUE(report["cpu_problem"].is_null() || report["cpu_problem"].is_string());
  EXPECT_TRUE(report["jobs"].get<uint32_t>() >= 1);
}

TEST_F(SetupStatusReport, ToolEnvironmentScript) {
  if (platform::tool_script_shell() != platform::ScriptShell::posix_sh)
    GTEST_SKIP() << "the tool-environment scripts here are /bin/sh scripts; on Windows PowerShell runs the "
                    "script, and Wine's powershell.exe is a stub that runs none";
  testing::TempDir scripts;
  // A script that leaves no tool on PATH and says nothing.
  const fs::path empty = scripts / "empty.sh";
  write_text(empty, "PATH=/no/such/folder\n");
  {
    // Runs in a scope of its own, so this launcher and its temporary folder are gone before the
    // second one is laid out with a different script.
    SetupLauncher l(Mode::checkout, {{"ZQ4_ENV", empty.string()}});
    SetupReport report = setup_status(*l.shared, l.where());
    // An ASSERT, because the lines below index into the list and a shorter one would be read past
    // its end.
    ASSERT_EQ(report.tools.size(), 7u);
    EXPECT_EQ(report.tools[0].name, "ZQ4_ENV toolchain");
    EXPECT_FALSE(report.tools[0].ok);
    EXPECT_EQ(report.tools[0].found, empty.string());
    EXPECT_EQ(report.tools[0].hint, "/bin/sh read " + empty.string() + " but found no tool on its PATH");
  }
  const fs::path toolchain = testing::kStandins / "toolchain" / "bin";
  const fs::path script = scripts / "toolchain.sh";
  // The folder goes in front of the old PATH, so its tools win while the others stay reachable.
  // $PATH is left for the shell to expand when it reads the script.
  write_text(script, "PATH=\"" + toolchain.string() + ":$PATH\"\n");
  SetupLauncher l(Mode::checkout, {{"ZQ4_ENV", script.string()}});
  SetupReport report = setup_status(*l.shared, l.where());
  ASSERT_EQ(report.tools.size(), 7u);
  EXPECT_TRUE(report.tools[0].ok);
  EXPECT_EQ(report.tools[0].hint, "The build tools below come from this script.");
  // The script's own row is 0 and moves the usual checks down by one, so these are LLVM, CMake,
  // Ninja and Git. Visual Studio (1) and Python (5) are left out, since the fixture names its
  // Python through ZQ4_PYTHON.
  for (size_t i : {2u, 3u, 4u, 6u}) {
    SCOPED_TRACE(report.tools[i].name);
    EXPECT_TRUE(report.tools[i].ok);
    // Being found is not enough, as the machine may have the same tools; the folder shows that the
    // script's copy was chosen.
    EXPECT_EQ(fs::path(report.tools[i].found).parent_path(), toolchain);
  }
}

TEST(SetupToolChecks, CandidatesFromTheEnvironment) {
  testing::TempDir dir;
  const std::string clang = platform::program_file_name("clang-cl.exe");
  // An empty file will do, because for LLVM and CMake the test compares the path found and not the
  // `ok` flag.
  write_text(dir / "toolchain" / "llvm" / "bin" / clang, "");
  write_text(dir / "programs" / "CMake" / "bin" / platform::program_file_name("cmake.exe"), "");
  // A PATH that leads nowhere keeps the machine's own tools out of the result. NX_LLVM is set but
  // empty and must count as unset, so the search goes on to llvm/bin below NX_TOOLCHAIN.
  ToolProbe probe{ToolProbe::Options{testing::fake_env({{"PATH", "/no/such/folder"},
                                                        {"NX_LLVM", ""},
                                                        {"NX_TOOLCHAIN", (dir / "toolchain").string()},
                                                        {"ProgramFiles", (dir / "programs").string()}})}};
  std::vector<ToolCheck> checks = tool_checks(probe);
  ASSERT_EQ(checks.size(), 6u);
  EXPECT_EQ(checks[1].found, display_path(dir / "toolchain" / "llvm" / "bin" / clang));
  EXPECT_EQ(checks[2].found, display_path(dir / "programs" / "CMake" / "bin" / platform::program_file_name("cmake.exe")));
  EXPECT_FALSE(checks[3].ok);  // no LOCALAPPDATA: no candidate at all
  EXPECT_EQ(checks[3].hint, "winget install Ninja-build.Ninja");
  // Without a ProgramFiles variable the usual Windows folder is the fallback, on each platform the
  // test runs on.
  EXPECT_EQ(program_files_path(testing::fake_env({}), "LLVM"), fs::path("C:\\Program Files") / "LLVM");
}

}  // namespace
}  // namespace tavo::setup
