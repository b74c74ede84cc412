// The engine's output lines, the stream cut into lines, the status file and the command line.
#include "setup/engine_output.hpp"

#include <gtest/gtest.h>

#include "main/utf8_text.hpp"
#include "setup/engine_command.hpp"
#include "setup/engine_status.hpp"
#include "support/fake_env.hpp"

namespace tavo::setup {
namespace {

namespace fs = std::filesystem;

TEST(EngineLines, Grammar) {
  // A progress line holds done, total, one word and then the message; without a message the
  // default text is used, while a trailing blank gives an empty one. Such a line stays out of the
  // log even when its numbers do not parse, as with "ten", -10 or 18446744073709551616, which is
  // one past the 64-bit limit. A bare "@progress", scan lines, bracketed counts and errors are
  // logged.
  struct Case {
    std::string line;
    std::optional<EngineProgress> progress;
    bool logged;
    std::optional<std::string> error;
  } cases[] = {
      {"@progress 3 10 x two words", EngineProgress{3, 10, "two words"}, false, {}},
      {"@progress 3 10", EngineProgress{3, 10, "Setting up..."}, false, {}},
      {"@progress 3 10 x ", EngineProgress{3, 10, ""}, false, {}},
      {"@progress +3 +10 x msg", EngineProgress{3, 10, "msg"}, false, {}},
      {"@progress 3 ten x msg", {}, false, {}},
      {"@progress 3 -10 x msg", {}, false, {}},
      {"@progress 3 18446744073709551616 x msg", {}, false, {}},
      {"@progress 18446744073709551615 1", EngineProgress{18446744073709551615ull, 1, "Setting up..."}, false, {}},
      {"@progress 3\t10 x msg", EngineProgress{3, 10, "Setting up..."}, false, {}},  // tab: not a single space
      {"scan: 5 100", EngineProgress{5, 100, "Setting up..."}, true, {}},
      {"scan: 5 100 files of the dump", EngineProgress{5, 100, "Setting up..."}, true, {}},
      {"scan: 5", {}, true, {}},
      {"[12/345] compiling main.cpp", EngineProgress{12, 345, "Setting up..."}, true, {}},
      {"[ 12 / 345 ] with blanks", EngineProgress{12, 345, "Setting up..."}, true, {}},
      {" [12/345] leading space", {}, true, {}},
      {"[12/] nothing after the slash", {}, true, {}},
      {"[12 345] no slash", {}, true, {}},
      {"[12/345 never closed", {}, true, {}},
      {"@error it broke", {}, true, "it broke"},
      {"@error two\\nlines", {}, true, "two\nlines"},
      {"@error", {}, true, {}},
      {"@progress", {}, true, {}},
      {"plain text", {}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EngineLine got = read_engine_line(c.line);
    EXPECT_EQ(got.logged, c.logged);
    EXPECT_EQ(got.error, c.error);
    // Stops here on a mismatch, since the checks below would otherwise read an empty optional.
    ASSERT_EQ(got.progress.has_value(), c.progress.has_value());
    if (c.progress) {
      EXPECT_EQ(got.progress->done, c.progress->done);
      EXPECT_EQ(got.progress->total, c.progress->total);
      EXPECT_EQ(got.progress->message, c.progress->message);
    }
  }
  // Only the pair backslash and n is replaced, and a doubled backslash is no escape: in the second
  // group the first backslash stays and the second joins the n to become a newline. A lone
  // backslash at the end is kept.
  EXPECT_EQ(unescape_newlines("a\\nb\\\\nc\\"), "a\nb\\\nc\\");
}

std::vector<std::string> split(const std::vector<std::string>& chunks) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  for (const auto& chunk : chunks) splitter.feed(chunk, lines);
  // Text after the last newline comes out only here. Input that ends in a newline leaves nothing
  // behind, so no extra empty line is added.
  if (auto last = splitter.finish()) lines.push_back(*last);
  return lines;
}

TEST(EngineLines, SplitAsChunksArrive) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(split({"a\nb\n"}), (Lines{"a", "b"}));
  EXPECT_EQ(split({"a", "b\nc"}), (Lines{"ab", "c"}));
  // All carriage returns directly before a newline are dropped, even when they arrive in different
  // chunks; one in the middle of a line stays.
  EXPECT_EQ(split({"one\r", "\r\n", "\n"}), (Lines{"one", ""}));
  EXPECT_EQ(split({"mid\rline\n"}), (Lines{"mid\rline"}));
  // Each invalid byte becomes its own replacement character, so two bad bytes give two.
  EXPECT_EQ(split({"bad \xff\xfe byte\n"}), (Lines{"bad \xEF\xBF\xBD\xEF\xBF\xBD byte"}));
  // A character split across two chunks stays one character.
  EXPECT_EQ(split({"caf\xC3", "\xA9\n"}), (Lines{"caf\xC3\xA9"}));
  EXPECT_EQ(split({""}), Lines{});
  // Unlike an empty chunk, a lone carriage return counts as received text, so it gives one line,
  // which is empty once the return is stripped.
  EXPECT_EQ(split({"\r"}), Lines{""});

  // A line that never ends is cut at the limit, on a character boundary.
  std::string long_line(LineSplitter::kMaxLine - 1, 'x');
  long_line += "\xC3\xA9tail\n";
  // Feeding the text in two chunks shows that the limit applies to the collected line and not to
  // one chunk.
  Lines cut = split({long_line.substr(0, 1000), long_line.substr(1000)});
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0], std::string(LineSplitter::kMaxLine - 1, 'x'));
  EXPECT_EQ(cut[1], "\xC3\xA9tail");
  for (const auto& line : cut) EXPECT_TRUE(valid_utf8(line));
}

TEST(EngineStatusFile, WhatTheLauncherReads) {
  EngineStatus full = parse_engine_status(
      R"({"state": "done", "step": "link", "extra": 1, "steps": [{"name": "ingest", "state": "done"},
          {"name": "lift", "state": "failed"}, 7, {"name": "link"}, {"name": 3, "state": "done"},
          {"name": "lift", "state": "done"}]})");
  EXPECT_EQ(full.state, "done");
  EXPECT_EQ(full.step, "link");
  // Entries that are not objects or lack a text name or state are skipped. Of two entries with the
  // same name the later wins, so "lift" ends as done and not failed.
  EXPECT_EQ(full.steps, (std::map<std::string, std::string>{{"ingest", "done"}, {"lift", "done"}}));

  // Covers text that is not JSON, JSON that is not an object, invalid UTF-8 and fields of the
  // wrong type; all of them read as an empty status.
  for (const char* empty : {"", "not json", "[1, 2]", "\"done\"", "{\"state\": \"d\xff\"}", "{\"state\": 1, \"step\": []}"}) {
    SCOPED_TRACE(empty);
    EngineStatus got = parse_engine_status(empty);
    EXPECT_TRUE(got.state.empty() && got.step.empty() && got.steps.empty());
  }
  // A play folder that does not exist counts as not finished.
  EXPECT_FALSE(setup_finished("/no/such/play/folder"));
}

GameFilesPlan plan_of(const fs::path& root, bool release) {
  GameFilesPlan plan;
  plan.repository = root / "repo";
  plan.exefs = root / "dump" / "exefs";
  plan.romfs = root / "dump" / "romfs";
  plan.play = root / "play";
  // The tools folder is what marks a release plan; a checkout leaves it unset.
  if (release) plan.tools = root / "repo" / "tools";
  return plan;
}

// A path as it reaches the engine: its own text, or with forward slashes.
std::string native(const fs::path& path) { return path.string(); }
std::string generic(const fs::path& path) { return path.generic_string(); }

TEST(EngineCommandLine, ArgumentsFolderAndEnvironment) {
  // An absolute root, so the paths reach the arguments without being resolved against the current
  // folder.
  const fs::path root = fs::temp_directory_path() / "games";
  const fs::path script = root / "repo" / "tools" / "setup" / "tavo_setup.py";
  EngineCommand repo = engine_command(plan_of(root, false), root / "python3", script);
  EXPECT_EQ(repo.args, (std::vector<std::string>{"-u", native(script), "--repo", native(root / "repo"), "--install",
                                                 native(root / "play"), "--exefs", generic(root / "dump" / "exefs"),
                                                 "--romfs", generic(root / "dump" / "romfs"), "--skip", "doctor"}));
  EXPECT_EQ(repo.cwd, root / "repo");
  // Ninja fills in finished and total steps, giving "[12/345] ", which is the bracketed form the
  // line reader takes as progress. Unbuffered Python output lets lines arrive as they are printed.
  EXPECT_EQ(repo.env, (std::vector<std::pair<std::string, std::string>>{{"PYTHONUNBUFFERED", "1"}, {"NINJA_STATUS", "[%f/%t] "}}));

  GameFilesPlan release_plan = plan_of(root, true);
  release_plan.no_streamline = true;
  release_plan.addon = root / "dump" / "dlc";
  const fs::path engine = root / "repo" / "engine" / "tavo_setup.py";
  EngineCommand release = engine_command(release_plan, root / "repo" / "tools" / "python" / "python.exe", engine);
  // Index 11 is the value after --skip: "doctor" for a checkout, empty for a release. The empty
  // argument is still passed, which is why the expected text below has two blanks after --skip.
  EXPECT_EQ(release.args[11], "");
  EXPECT_EQ(release.args.back(), "--no-streamline");
  EXPECT_EQ(release.env.back(), (std::pair<std::string, std::string>{"ZQ4_AOC_DIR", generic(root / "dump" / "dlc")}));
  // The program appears by file name only, and the add-on folder is absent because it travels in
  // the environment.
  const std::string line = "> python.exe -u " + native(engine) + " --repo " + native(root / "repo") + " --install " +
                           native(root / "play") + " --exefs " + generic(root / "dump" / "exefs") + " --romfs " +
                           generic(root / "dump" / "romfs") + " --skip  --no-streamline";
  EXPECT_EQ(command_line_text(release, std::nullopt), line);
  // The user's profile folder is not written into the log.
  const std::string profile = native(root);
  std::string hidden = line;
  // Replaces every occurrence, and the loop ends because the replacement does not contain the
  // profile path.
  for (size_t at; (at = hidden.find(profile)) != std::string::npos;) hidden.replace(at, profile.size(), "%USERPROFILE%");
  EXPECT_EQ(command_line_text(release, profile), hidden);
  // An empty profile must hide nothing, as empty text would match at any position.
  EXPECT_EQ(command_line_text(EngineCommand{"python", {"-u"}, {}, {}}, ""), "> python -u");
}

TEST(EngineCommandLine, SettingsPathsAreMadeAbsolute) {
  // The engine runs in the repository folder: a relative play folder must still name the
  // folder the launcher meant.
  GameFilesPlan plan = plan_of("relative", false);
  const fs::path script = fs::path("relative") / "repo" / "tools" / "setup" / "tavo_setup.py";
  EngineCommand command = engine_command(plan, fs::temp_directory_path() / "python3", script);
  const fs::path here = fs::current_path();
  // Arguments 1, 5 and 7 are the script, the play folder and the exefs folder, resolved against
  // the folder this process runs in.
  EXPECT_EQ(command.args[1], native(here / script));
  EXPECT_EQ(command.args[5], native(here / "relative" / "play"));
  EXPECT_EQ(command.args[7], generic(here / "relative" / "dump" / "exefs"));
  EXPECT_EQ(command.cwd, here / "relative" / "repo");
}

TEST(EngineCommandLine, ProgramAndScriptChecks) {
  EXPECT_EQ(quoted_path("C:\\Py \"3\"\\python.exe"), "\"C:\\\\Py \\\"3\\\"\\\\python.exe\"");
  // The probe sees only this PATH, so a Python installed on the machine cannot make the test pass
  // or fail.
  ToolProbe probe{ToolProbe::Options{testing::fake_env({{"PATH", "/no/such/folder"}})}};
  auto missing = engine_python("python", probe);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Python was not found. Install Python 3.12 with zstandard, or set ZQ4_PYTHON to its python.exe.");
  EXPECT_FALSE(engine_python("/no/such/python.exe", probe));
  auto script = find_engine_script(fs::path("/no/exe"), "/no/repo");
  // Neither place has the script, and the message names the path in the repository, not the one
  // beside the launcher.
  ASSERT_FALSE(script);
  EXPECT_EQ(script.error(), "the setup engine was not found at " +
                                platform::path_text(fs::path("/no/repo") / "tools" / "setup" / "tavo_setup.py"));
}

}  // namespace
}  // namespace tavo::setup
