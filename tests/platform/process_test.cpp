// Processes of the platform layer, seen from real children.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "platform/children.hpp"

namespace tavo::testing {
namespace {

using platform::ProcessSpec;
using platform::Stdio;

ProcessSpec child(std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = test_child();
  spec.args = std::move(args);
  return spec;
}

// "name value" pairs of a child's report.
std::map<std::string, std::string> report(const std::string& out) {
  std::map<std::string, std::string> fields;
  for (const auto& line : lines(out)) {
    auto space = line.find(' ');
    if (space != std::string::npos) fields[line.substr(0, space)] = line.substr(space + 1);
  }
  return fields;
}

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "output does not end with a separator";
  return out;
}

class ProcessQuoting : public WithTempDir {};

TEST_F(ProcessQuoting, AwkwardArgumentsRoundTripThroughARealChild) {
  // A program path with a space, as under "Program Files".
  fs::path program = dir() / "with space" / fs::path(TAVO_ARGV_ECHO);
  fs::create_directories(program.parent_path());
  fs::copy_file(argv_echo(), program);

  const std::vector<std::string> args = {
      "plain",
      "two words",
      "",
      "trailing\\",
      "trailing space and backslash \\",
      "two trailing\\\\",
      "quote\"inside",
      "\"",
      "\"quoted\"",
      "backslash before quote\\\"",
      "\\\\server\\share\\",
      "a\\\\b\\c",
      "tab\there",
      "new\nline",
      "  ",
      "C:\\Program Files\\x\\",
      "/PID",
      "%PATH% & | < > ^",
      "ünïcödé ✓ 漢字",
  };
  ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  Ran ran = run(spec);
  ASSERT_TRUE(ran.started) << ran.error;
  EXPECT_EQ(ran.code, 0);
  std::vector<std::string> expected = {platform::path_text(program)};
  expected.insert(expected.end(), args.begin(), args.end());
  std::vector<std::string> got = split_nul(ran.out);
  ASSERT_EQ(got.size(), expected.size()) << ran.out;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "argument " << i;
}

#ifdef _WIN32
TEST_F(ProcessQuoting, TheCommandInterpreterRunsAPathWithItsSpecialCharacters) {
  // cmd.exe would split an ordinary quoted path at "&" and drop its quotes for "(": what follows
  // its /c is quoted its own way.
  fs::path program = dir() / "games (x86) & more" / fs::path(TAVO_ARGV_ECHO);
  fs::create_directories(program.parent_path());
  fs::copy_file(argv_echo(), program);
  platform::ScriptInterpreter shell = platform::command_interpreter();
  ProcessSpec spec;
  spec.program = shell.program;
  spec.args = shell.args;
  const std::vector<std::string> args = {platform::path_text(program), "x & y", "(z)", "a|b", "100% sure", "-60"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  Ran ran = run(spec);
  ASSERT_TRUE(ran.started) << ran.error;
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(split_nul(ran.out), args);
  // A quote cannot be carried inside cmd.exe's quoting: refused rather than run as something else.
  spec.args.push_back("say \"hi\"");
  Ran refused = run(spec);
  EXPECT_FALSE(refused.started);
  EXPECT_NE(refused.error.find(" (os error 87)"), std::string::npos) << refused.error;
}
#endif

TEST(Process, StandardStreamsExitCodeAndStartFailure) {
  // Standard input is the null device: the child reads nothing and does not wait for a console.
  Ran ran = run(child({"stdio", "7"}));
  ASSERT_TRUE(ran.started) << ran.error;
  EXPECT_EQ(ran.code, 7);
  EXPECT_EQ(lines(ran.out), std::vector<std::string>{"stdin 0"});
  EXPECT_EQ(lines(ran.err), std::vector<std::string>{"to stderr"});

  ProcessSpec missing;
  missing.program = fs::temp_directory_path() / "tavo-no-such-program" / "nothing.exe";
  Ran none = run(missing);
  EXPECT_FALSE(none.started);
  EXPECT_NE(none.error.find(" (os error "), std::string::npos) << none.error;
}

TEST(Process, EnvironmentIsSetAndRemovedOnTopOfTheLaunchersOwn) {
  ProcessSpec spec = child({"env", "TAVO_SET", "TAVO_EMPTY", "TAVO_CASE", "PATH"});
  spec.env = {{"TAVO_SET", "välue ✓ with = sign"},
              {"TAVO_EMPTY", ""},
              {"tavo_case", "1"},
              {"TAVO_CASE", "2"}};
#ifdef _WIN32
  spec.env_remove = {"path"};  // names ignore case on Windows
#else
  spec.env_remove = {"PATH"};
#endif
  Ran ran = run(spec);
  ASSERT_TRUE(ran.started) << ran.error;
  std::vector<std::string> want = {"TAVO_SET=välue ✓ with = sign", "TAVO_EMPTY=", "TAVO_CASE=2",
                                   "PATH unset"};
  EXPECT_EQ(lines(ran.out), want);
}

TEST(Process, NoWindowAndBelowNormalPriorityAreReadBack) {
  Ran plain = run(child({"self"}));
  ASSERT_TRUE(plain.started) << plain.error;
  ProcessSpec spec = child({"self"});
  spec.no_window = true;
  spec.below_normal = true;
  Ran quiet = run(spec);
  ASSERT_TRUE(quiet.started) << quiet.error;
  auto before = report(plain.out), after = report(quiet.out);
  ASSERT_TRUE(before.count("priority") && after.count("priority")) << plain.out << quiet.out;
#ifdef _WIN32
  EXPECT_EQ(std::stoi(after["priority"]), 0x4000);  // BELOW_NORMAL_PRIORITY_CLASS
  EXPECT_EQ(after["no_window"], "1");               // CREATE_NO_WINDOW: no console window
#else
  EXPECT_EQ(std::stoi(after["priority"]),
            std::min(std::stoi(before["priority"]) + 10, 19));  // nice +10
  EXPECT_EQ(after["no_window"], "1");                           // a session of its own
  EXPECT_EQ(before["no_window"], "0");
#endif
}

TEST(Process, TreeKillEndsTheChildAndItsGrandchild) {
  ProcessSpec spec = child({"tree"});
  spec.out = Stdio::pipe;
  auto started = platform::start_process(spec);
  ASSERT_TRUE(started) << started.error();
  platform::Process& p = *started;

  std::string first;
  char c = 0;
  while (p.read_stdout(&c, 1) == 1 && c != '\n') first += c;
  if (!first.empty() && first.back() == '\r') first.pop_back();
  ASSERT_FALSE(first.empty()) << "no grandchild id";
  const uint32_t grandchild = static_cast<uint32_t>(std::stoul(first));
  EXPECT_TRUE(platform::process_alive(grandchild));

  // The grandchild holds the same output pipe: it reaches its end only when both are gone.
  auto rest =
      std::async(std::launch::async, [&p] { return drain(p, &platform::Process::read_stdout); });
  platform::kill_process_tree(p.id());
  EXPECT_TRUE(p.wait_for(std::chrono::seconds(20)).has_value()) << "the child still runs";
  bool all_gone = rest.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(all_gone) << "the grandchild still holds the pipe";
  if (!all_gone) platform::kill_process_tree(grandchild);
  rest.wait();
#ifdef _WIN32
  // POSIX orphans can linger as zombies where nothing reaps them; Windows has none.
  EXPECT_FALSE(platform::process_alive(grandchild));
#endif
}

TEST(Process, TreeKillOfIdZeroEndsNothing) {
  // On POSIX a signal to id 0 would reach the caller's own process group.
  platform::kill_process_tree(0);
  Ran ran = run(child({"stdio", "0"}));
  EXPECT_TRUE(ran.started) << ran.error;
  EXPECT_EQ(ran.code, 0);
}

class DetachedProcess : public WithTempDir {};

TEST_F(DetachedProcess, RunsOnItsOwn) {
  fs::path marker = dir() / "touched";
  ASSERT_TRUE(platform::spawn_detached(child({"touch", platform::path_text(marker)})));
  for (int i = 0; i < 200 && !fs::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
}  // namespace tavo::testing
