/*
 * Checks how build tools are located: splitting a search path, composing the shell command that
 * lists tools after a tool-environment script has run, reading that command's output, and choosing
 * between the results, PATH and fixed candidates. The earlier tests call the helper functions on
 * fixed strings and need no shell. The PosixProbe tests run a whole ToolProbe on scripts written
 * to a temporary folder, with a made-up environment in which ZQ4_ENV names the script. Either
 * probe() or find_program() sets the script running, once per ToolProbe, and tools() and
 * env_script_error() then hold the outcome.
 */
#include "setup/tool_probe.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/fake_env.hpp"
#include "support/temp_dir.hpp"

namespace tavo::setup {
namespace {

using platform::ScriptShell;
using platform::SearchPathStyle;
using testing::fake_env;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

const fs::path kStandinTools = fs::path(TAVO_STANDINS_DIR) / "toolchain" / "bin";

TEST(SearchPath, SplitsAsThePlatformWritesIt) {
  using List = std::vector<std::string>;
  // Quotes shield the semicolon inside them and are then dropped, and the empty entry between two
  // semicolons disappears, so three entries remain.
  EXPECT_EQ(split_search_path(R"(C:\a;"C:\semi;colon";;C:\b)", SearchPathStyle::semicolons_and_quotes),
            (List{R"(C:\a)", R"(C:\semi;colon)", R"(C:\b)"}));
  EXPECT_EQ(split_search_path(R"("C:\Program Files\x")", SearchPathStyle::semicolons_and_quotes),
            (List{R"(C:\Program Files\x)"}));
  // In the colon style quotes and semicolons are ordinary characters, so "/q";x stays one entry
  // with its quotes. Empty entries are dropped here too.
  EXPECT_EQ(split_search_path("/usr/bin::\"/q\";x:/bin", SearchPathStyle::colons),
            (List{"/usr/bin", "\"/q\";x", "/bin"}));
  // Empty text gives no entries, not one empty entry.
  EXPECT_TRUE(split_search_path("", SearchPathStyle::colons).empty());
}

TEST(PowerShellProbe, EverySingleQuoteIsDoubled) {
  // Inside a single-quoted PowerShell string a doubled quote stands for one literal quote. An
  // undoubled one would end the string and leave the rest of the path to be read as code.
  EXPECT_EQ(double_single_quotes("C:\\it's\\env.ps1"), "C:\\it''s\\env.ps1");
  // U+2018, U+2019, U+201A and U+201B count as single quotes in PowerShell too.
  EXPECT_EQ(double_single_quotes("a\u2018b\u2019c\u201Ad\u201Be"),
            "a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be");
  // Double quotes, U+201C and U+201F are not single quotes.
  EXPECT_EQ(double_single_quotes("\"\u201C\u201F"), "\"\u201C\u201F");
  // The script is dot-sourced so that its changes to PATH last into the loop that follows, and
  // Out-Null swallows what it prints. Each tool that is found then gives one TOOL=name|path line,
  // the form parse_tool_lines reads.
  EXPECT_EQ(powershell_probe_command("C:\\O'Neil\\env.ps1"),
            ". 'C:\\O''Neil\\env.ps1' | Out-Null; foreach ($t in 'cmake','ninja','dotnet','clang-cl','git','uv',"
            "'pwsh') { $c = Get-Command $t -ErrorAction SilentlyContinue; if ($c) { 'TOOL=' + $t + '|' + "
            "$c.Source } }");
}

TEST(PowerShellProbe, ProgramInItsOrder) {
  const fs::path pwsh = "C:\\Program Files\\PowerShell\\7\\pwsh.exe";
  const fs::path windows = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
  // These two helpers replace the file system and the PATH lookup with fixed lists. The inner
  // lambdas capture by copy because the parameter they use is gone once the outer call returns.
  auto exists = [](std::vector<fs::path> files) {
    return [files](const fs::path& p) { return std::find(files.begin(), files.end(), p) != files.end(); };
  };
  auto on_path = [](std::vector<std::string> names) {
    return [names](const std::string& name) -> std::optional<fs::path> {
      if (std::find(names.begin(), names.end(), name) == names.end()) return std::nullopt;
      return fs::path("D:\\bin") / name;
    };
  };
  // The order under test is: pwsh at its fixed place, Windows PowerShell at its fixed place,
  // pwsh.exe on PATH, powershell.exe on PATH. The second case shows that a fixed place beats PATH
  // even when PATH offers pwsh.
  EXPECT_EQ(powershell_program(exists({pwsh, windows}), on_path({"pwsh.exe"})), pwsh);
  EXPECT_EQ(powershell_program(exists({windows}), on_path({"pwsh.exe"})), windows);
  EXPECT_EQ(powershell_program(exists({}), on_path({"pwsh.exe", "powershell.exe"})), fs::path("D:\\bin") / "pwsh.exe");
  EXPECT_EQ(powershell_program(exists({}), on_path({"powershell.exe"})), fs::path("D:\\bin") / "powershell.exe");
  // With nothing found the bare name is returned rather than an empty path, so starting it fails
  // with an error that names the program.
  EXPECT_EQ(powershell_program(exists({}), on_path({})), fs::path("powershell.exe"));

  auto spec = tool_probe_process(ScriptShell::powershell, pwsh, "C:\\x'y.ps1");
  EXPECT_EQ(spec.program, pwsh);
  // Fatal, because the checks below index up to args[4].
  ASSERT_EQ(spec.args.size(), 5u);
  // -NoProfile keeps the user's profile script from running first, and Bypass lets the script run
  // where the execution policy would refuse it.
  EXPECT_EQ((std::vector<std::string>(spec.args.begin(), spec.args.begin() + 4)),
            (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command"}));
  EXPECT_EQ(spec.args[4], powershell_probe_command("C:\\x'y.ps1"));
}

TEST(PosixProbeCommand, ScriptPathIsAnArgumentNeverCommandText) {
  const std::string path = "/tmp/$(touch pwned)'\"; x.sh";
  // After sh -c, the argument following the command text becomes $0 and the next one $1. The path
  // is args[3], so the shell receives it as $1 and does not parse its quotes or its $( ).
  auto spec = tool_probe_process(ScriptShell::posix_sh, "/bin/sh", path);
  ASSERT_EQ(spec.args.size(), 4u);
  EXPECT_EQ(spec.args[0], "-c");
  EXPECT_EQ(spec.args[1].find(path), std::string::npos);
  EXPECT_EQ(spec.args[3], path);
  // With the null device as input, a script that tries to read gets end of file at once instead of
  // waiting for a user.
  EXPECT_EQ(spec.in, platform::Stdio::null);
  EXPECT_EQ(spec.out, platform::Stdio::pipe);
  EXPECT_EQ(spec.err, platform::Stdio::pipe);
}

TEST(ProbeOutput, ToolLinesAndFailureTexts) {
  // Each line tests one rule: noise is ignored, surrounding blanks and \r are trimmed, names are
  // lowered (CMake becomes cmake), a line without a bar is dropped, a later line replaces an
  // earlier one, and only the first bar separates, so uv keeps "x|y".
  auto tools = parse_tool_lines(
      "noise\r\n  TOOL=CMake|C:\\cmake\\bin\\cmake.exe  \r\nTOOL=git\nTOOL=ninja|/a/ninja\nTOOL=ninja|/b/ninja\n"
      "TOOL=uv|x|y");
  EXPECT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools["cmake"], fs::path("C:\\cmake\\bin\\cmake.exe"));
  EXPECT_EQ(tools["ninja"], fs::path("/b/ninja"));
  EXPECT_EQ(tools["uv"], fs::path("x|y"));

  // Only the last three non-blank lines are kept, joined by " / ", since a shell usually puts the
  // cause last. Of five lines, three to five remain.
  EXPECT_EQ(probe_failure_text("pwsh.exe", "C:\\env.ps1", "one\r\ntwo\nthree\nfour\r\nfive\n\n"),
            "pwsh.exe could not read C:\\env.ps1: three / four / five");
  EXPECT_EQ(probe_failure_text("pwsh.exe", "C:\\env.ps1", "only\n"), "pwsh.exe could not read C:\\env.ps1: only");
  // Error output made of blanks alone counts as none, and that selects the other message: the
  // script was read but yielded no tool.
  EXPECT_EQ(probe_failure_text("pwsh.exe", "C:\\env.ps1", " \n\t"),
            "pwsh.exe read C:\\env.ps1 but found no tool on its PATH");
}

// Runs the real /bin/sh, so only where the platform uses it.
class PosixProbe : public ::testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running, so each test built on this
  // fixture may assume a POSIX shell.
  void SetUp() override {
    if (platform::tool_script_shell() != ScriptShell::posix_sh)
      GTEST_SKIP() << "POSIX only: runs the real /bin/sh (Windows runs the script with PowerShell, and Wine's "
                      "powershell.exe is a stub)";
  }
};

// A probe over a made-up environment with the given tool-environment script.
ToolProbe probe_with(const TempDir& dir, const std::string& script_text,
                     std::chrono::milliseconds limit = kToolProbeTimeLimit, std::string script_name = "env.sh") {
  // The script must exist before the first probe. PATH points at the "path" subfolder, which holds
  // nothing unless the test puts a file there, so tools installed on the machine cannot leak in
  // through it.
  fs::path script = dir / script_name;
  write_text(script, script_text);
  return ToolProbe({fake_env({{"ZQ4_ENV", script.string()}, {"PATH", (dir / "path").string()}}),
                    ScriptShell::posix_sh, SearchPathStyle::colons, limit});
}

TEST_F(PosixProbe, ScriptPutsTheStandinToolchainOnPath) {
  TempDir dir;
  // A path with a quote and a space reaches the shell unharmed.
  ToolProbe probe = probe_with(dir, "PATH=\"" + kStandinTools.string() + ":$PATH\"\necho chatter\n",
                               kToolProbeTimeLimit, "it's env.sh");
  // Callers ask by the Windows name; the result comes from the entry stored as "cmake", without
  // the suffix.
  auto cmake = probe.find_program({"cmake.exe"}, {});
  ASSERT_TRUE(cmake);
  EXPECT_EQ(*cmake, kStandinTools / "cmake");
  EXPECT_EQ(probe.tools().count("ninja"), 1u);
  // The script's own output shares stdout with the tool lines, and must not be taken for a tool.
  EXPECT_EQ(probe.tools().count("chatter"), 0u);
  EXPECT_FALSE(probe.env_script_error());
}

TEST_F(PosixProbe, MappedPathThatVanishedFallsBackToPath) {
  TempDir dir;
  write_text(dir / "tools" / "cmake", "");
  // The shell has to see an executable file here, otherwise the probe might not record this path
  // and the fallback below would prove nothing.
  fs::permissions(dir / "tools" / "cmake", fs::perms::owner_all);
  write_text(dir / "path" / "cmake", "");
  ToolProbe probe = probe_with(dir, "PATH=\"" + (dir / "tools").string() + ":$PATH\"\n");
  // The probe must run before the file is removed. Left to find_program, it would run afterwards
  // and never map the path that is meant to vanish.
  probe.probe();
  fs::remove(dir / "tools" / "cmake");
  EXPECT_EQ(*probe.find_program({"cmake.exe"}, {}), dir / "path" / "cmake");
  // Candidates come last; an empty one never matches.
  write_text(dir / "cand", "");
  EXPECT_EQ(*probe.find_program({"nothing.exe"}, {fs::path(), dir / "missing", dir / "cand"}), dir / "cand");
  // With no names to look for and only an empty candidate, the result is an empty optional.
  EXPECT_FALSE(probe.find_program({}, {fs::path()}));
}

TEST_F(PosixProbe, FailuresLandInTheErrorSlot) {
  TempDir dir;
  ToolProbe empty = probe_with(dir, "PATH=/nonexistent\n");
  empty.probe();
  // The assignment to PATH succeeds and writes nothing to stderr, which is why this is the "found
  // no tool" message and not the "could not read" one.
  EXPECT_EQ(empty.env_script_error(),
            "/bin/sh read " + (dir / "env.sh").string() + " but found no tool on its PATH");

  // The loop and echo are built into the shell, so the script can write its five lines whatever
  // PATH holds. The last three end up in the message.
  ToolProbe noisy = probe_with(dir, "for i in 1 2 3 4 5; do echo \"line $i\" >&2; done\nPATH=/nonexistent\n");
  noisy.probe();
  EXPECT_EQ(noisy.env_script_error(),
            "/bin/sh could not read " + (dir / "env.sh").string() + ": line 3 / line 4 / line 5");

  ToolProbe missing({fake_env({{"ZQ4_ENV", (dir / "gone.sh").string()}}), ScriptShell::posix_sh});
  missing.probe();
  ASSERT_TRUE(missing.env_script_error());
  // Only the start is compared, because what follows is the shell's own wording for a missing
  // file, which differs between shells.
  EXPECT_EQ(missing.env_script_error()->rfind("/bin/sh could not read " + (dir / "gone.sh").string() + ": ", 0), 0u)
      << *missing.env_script_error();
}

TEST_F(PosixProbe, HungScriptIsStoppedAtTheTimeLimit) {
  TempDir dir;
  // The limit of 300 ms is what the message below renders as 0.3 seconds.
  ToolProbe probe = probe_with(dir, "sleep 30\n", std::chrono::milliseconds(300));
  auto started = std::chrono::steady_clock::now();
  probe.probe();
  // Ten seconds is far above the limit, which leaves room for a slow machine, yet far below the
  // script's 30 second sleep, so passing means that the script was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(probe.env_script_error(), "/bin/sh could not read " + (dir / "env.sh").string() +
                                          ": it did not finish within 0.3 seconds, so it was stopped");
  EXPECT_TRUE(probe.tools().empty());
}

TEST_F(PosixProbe, RunsOnceForConcurrentCallers) {
  TempDir dir;
  // Each run appends a line, so the file counts the runs. The sleep keeps the first run going
  // while the other callers arrive.
  ToolProbe probe = probe_with(dir, "echo run >> \"" + (dir / "runs").string() + "\"\nsleep 0.2\n");
  std::vector<std::future<void>> callers;
  // The async policy forces real threads; with the default policy the calls might run one after
  // another inside get().
  for (int i = 0; i < 4; ++i) callers.push_back(std::async(std::launch::async, [&] { probe.find_program({"git"}, {}); }));
  for (auto& c : callers) c.get();
  // One more call after all have finished: it must reuse the finished result and not start the
  // script again.
  probe.probe();
  EXPECT_EQ(read_text(dir / "runs"), "run\n");
}

TEST(ToolProbe, WithoutTheVariableNothingRuns) {
  // Even PowerShell, which is not on this machine: trying it would leave an error.
  ToolProbe probe({fake_env({}), ScriptShell::powershell});
  probe.probe();
  EXPECT_FALSE(probe.env_script_error());
  EXPECT_TRUE(probe.tools().empty());

  if (platform::tool_script_shell() == ScriptShell::powershell) return;  // it may well be installed
  // With no PowerShell at the fixed places or on PATH, the bare powershell.exe is tried and cannot
  // start. That gives "could not run", which is a different message from a script that ran and
  // failed.
  ToolProbe unstartable({fake_env({{"ZQ4_ENV", "C:\\env.ps1"}, {"PATH", "/nonexistent"}}), ScriptShell::powershell});
  unstartable.probe();
  ASSERT_TRUE(unstartable.env_script_error());
  EXPECT_EQ(unstartable.env_script_error()->rfind("could not run powershell.exe: ", 0), 0u)
      << *unstartable.env_script_error();
}

TEST(FindPython, ChosenFileElsePath) {
  TempDir dir;
  const std::string python = platform::program_file_name("python.exe");
  write_text(dir / "path" / python, "");
  // ZQ4_PYTHON names a file that does not exist, so the search goes on to PATH instead of failing.
  ToolProbe missing({fake_env({{"ZQ4_PYTHON", (dir / "nope").string()}, {"PATH", (dir / "path").string()}})});
  EXPECT_EQ(*missing.find_python(), dir / "path" / python);
  write_text(dir / "mine", "");
  // PATH still offers a Python here, so the result shows that an existing chosen file goes first,
  // whatever its name.
  ToolProbe chosen({fake_env({{"ZQ4_PYTHON", (dir / "mine").string()}, {"PATH", (dir / "path").string()}})});
  EXPECT_EQ(*chosen.find_python(), dir / "mine");
  ToolProbe none({fake_env({})});
  EXPECT_FALSE(none.find_python());
}

}  // namespace
}  // namespace tavo::setup
