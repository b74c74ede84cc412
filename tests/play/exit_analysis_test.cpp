/*
 * Checks how a finished game run is turned into the status shown to the user. The table test
 * builds a play folder for each case, leaves files there that are fresh or backdated against a
 * start time, and passes folder, exit result, start time and a yes/no callback to
 * analyse_game_exit. It then compares state, message, crash flag and code, and whether the
 * callback was asked. The last test checks the list of output files behind such a status, where
 * freshness is again measured against the start time.
 */
#include "play/exit_analysis.hpp"

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

// Expected when the processor check stopped the game with code 4 and the callback answers true,
// meaning that another build can be set up.
constexpr std::string_view kRebuild =
    "tavo.exe stopped before the game started: it was built for a processor with features this one lacks "
    "(pylk_fatal.txt says which). Run Set up again: it builds the version of the game for this processor.";
// Expected for the same stop when the callback answers false, so running Set up again would not
// help.
constexpr std::string_view kTooOld =
    "tavo.exe stopped before the game started: this processor lacks CMPXCHG16B, SSE4.2 or POPCNT, which the "
    "game needs (an Intel Core i3 / i5 / i7 of 2008 or an AMD FX of 2011, or newer). pylk_fatal.txt says which.";

// A file the game leaves in its folder. With fresh false the loop dates it ten seconds before the
// start, so it counts as left by an earlier run.
struct LeftFile {
  std::string name;
  std::string text;
  bool fresh = true;
};

struct Case {
  std::string what;
  // A failed result stands for a process whose exit code could not be read; its error text then
  // becomes part of the message.
  Result<int32_t> exit;
  std::vector<LeftFile> files;
  // What the callback returns. It matters only in the cases that reach the processor messages.
  bool flavour;
  std::string message;
  bool crashed;
};

// Runs the table, which also fixes the order of the sources for a message: a sentence in a fresh
// fatal file, then a fresh LIKELY CAUSE line, then the processor check of code 4, and last the
// bare exit code.
TEST(ExitAnalysis, CodesAndFiles) {
  // The first line is a title and is dropped. Runs of spaces, tabs and line breaks in the rest
  // shrink to one space, giving "The game could not open its save folder."
  const std::string sentence = "Title line\nThe game could not   open\r\n its\tsave folder.\n";
  // Negative codes are Windows exception codes read as signed 32-bit numbers: 0xC0000005 is
  // 3221225477, and less 2^32 that is -1073741819. The crash flag does not follow the code alone,
  // since a fresh crash file sets it even after exit code 0.
  const Case cases[] = {
      {"normal end", 0, {}, true, "tavo.exe exited normally.", false},
      {"a fresh log alone", 0, {{"pylk.log", "log"}}, true, "tavo.exe exited normally.", false},
      {"a fresh crash file with a normal end", 0, {{"pylk_crash.txt", "LIKELY CAUSE: a bad mod\n"}}, true,
       "tavo.exe exited normally.", true},
      {"a stale crash file", 0, {{"pylk_crash.txt", "LIKELY CAUSE: old news\n", false}}, true,
       "tavo.exe exited normally.", false},
      {"a stale cause is not used", 3, {{"pylk_crash.txt", "LIKELY CAUSE: old news\n", false}}, true,
       "tavo.exe exited with code 3 (0x00000003).", true},
      {"a fresh cause", 3, {{"pylk_crash.txt", "LIKELY CAUSE:  a mod replaced main \r\nstack...\n"}}, true,
       "The game stopped: a mod replaced main", true},
      {"a cause of spaces only", 3, {{"pylk_crash.txt", "LIKELY CAUSE:    \n"}}, true,
       "tavo.exe exited with code 3 (0x00000003).", true},
      {"a cause without its space", 3, {{"pylk_crash.txt", "LIKELY CAUSE:x\n"}}, true,
       "tavo.exe exited with code 3 (0x00000003).", true},
      {"a freeze file", 1, {{"pylk_freeze.txt", "frozen"}}, true, "tavo.exe exited with code 1 (0x00000001).", true},
      {"a fatal sentence over lines", 1, {{"pylk_fatal.txt", sentence}}, true,
       "The game could not open its save folder.", true},
      {"the fatal sentence before the cause", -1073741819,
       {{"pylk_crash.txt", "LIKELY CAUSE: second\n"}, {"pylk_fatal.txt", sentence}}, true,
       "The game could not open its save folder.", true},
      {"a fatal file of one line", 1, {{"pylk_fatal.txt", "only a title"}}, true, "only a title", true},
      {"a fatal file of a title alone", 1, {{"pylk_fatal.txt", "title\n \r\n"}}, true,
       "tavo.exe exited with code 1 (0x00000001).", true},
      {"code 4, empty fatal file, a flavour", 4, {{"pylk_fatal.txt", ""}}, true, std::string(kRebuild), true},
      {"code 4, empty fatal file, no flavour", 4, {{"pylk_fatal.txt", ""}}, false, std::string(kTooOld), true},
      {"code 4, processor note", 4, {{"pylk_fatal.txt", "pylk cannot start on this processor: AVX2\nmore\n"}},
       true, std::string(kRebuild), true},
      {"code 4, fatal file not UTF-8", 4, {{"pylk_fatal.txt", "title\n\xFF\xFE"}}, false, std::string(kTooOld), true},
      {"code 4 without a fatal file", 4, {}, true, "tavo.exe exited with code 4 (0x00000004).", true},
      {"code 4, stale fatal file", 4, {{"pylk_fatal.txt", "", false}}, true,
       "tavo.exe exited with code 4 (0x00000004).", true},
      {"code 4, processor note and a cause", 4,
       {{"pylk_fatal.txt", ""}, {"pylk_crash.txt", "LIKELY CAUSE: missing AVX\n"}}, true,
       "The game stopped: missing AVX", true},
      {"processor note with another code", 5, {{"pylk_fatal.txt", ""}}, true,
       "tavo.exe exited with code 5 (0x00000005).", true},
      {"an access violation", -1073741819, {}, true, "tavo.exe exited with code -1073741819 (0xC0000005).", true},
      {"lost the process", fail("No child processes (os error 10)"), {{"pylk_crash.txt", "LIKELY CAUSE: x\n"}}, true,
       "Lost track of tavo.exe: No child processes (os error 10)", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Taken before the files are written, so a file that keeps its own write time belongs to this
    // run.
    const auto start = std::chrono::system_clock::now();
    for (const auto& file : c.files) {
      write_text(dir / file.name, file.text);
      if (!file.fresh)
        fs::last_write_time(dir / file.name, std::chrono::file_clock::from_sys(start - std::chrono::seconds(10)));
    }
    // Records whether the analysis asked its question, which it should do only when the answer
    // decides the message.
    bool asked = false;
    GameStatus status = analyse_game_exit(dir.path(), c.exit, start, [&] {
      asked = true;
      return c.flavour;
    });
    EXPECT_EQ(status.state, "exited") << c.what;
    EXPECT_EQ(status.message, c.message) << c.what;
    EXPECT_EQ(status.crashed, c.crashed) << c.what;
    // A lost process has no code, so the status must carry none rather than a made-up number.
    EXPECT_EQ(status.code, c.exit.ok() ? std::optional<int>(*c.exit) : std::nullopt) << c.what;
    // The two processor messages are the only ones that depend on the callback. For code 4 with a
    // fresh cause, for example, it must stay unasked.
    EXPECT_EQ(asked, c.message == kRebuild || c.message == kTooOld) << c.what;
  }
}

// Both texts are joined from two literals, where a space is easily lost or doubled at the seam;
// the lengths catch that.
TEST(ExitAnalysis, MessagesOfTheProcessorCheckAreWhole) {
  EXPECT_EQ(kRebuild.size(), 200u);
  EXPECT_EQ(kTooOld.size(), 209u);
}

// The list has a fixed order, crash, freeze, fatal, log, whatever order the files were written in.
TEST(ExitAnalysis, OutputFilesInTheirOrderWithFreshness) {
  TempDir dir;
  const auto start = std::chrono::system_clock::now();
  write_text(dir / "pylk.log", "log");
  write_text(dir / "pylk_fatal.txt", "fatal");
  write_text(dir / "pylk_crash.txt", "crash");
  fs::create_directories(dir / "pylk_freeze.txt");  // present is present, whatever it is
  // Two seconds of slack before the start still count as this run (a second back, since some
  // systems set file times in whole seconds).
  fs::last_write_time(dir / "pylk_fatal.txt", std::chrono::file_clock::from_sys(start - std::chrono::seconds(1)));
  // Three seconds back is beyond the two seconds of slack, so this file is listed but not fresh.
  fs::last_write_time(dir / "pylk_crash.txt", std::chrono::file_clock::from_sys(start - std::chrono::seconds(3)));
  auto files = collect_game_files(dir.path(), start);
  ASSERT_EQ(files.size(), 4u);
  const char* names[] = {"pylk_crash.txt", "pylk_freeze.txt", "pylk_fatal.txt", "pylk.log"};
  const bool fresh[] = {false, true, true, true};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(files[i].name, names[i]);
    EXPECT_EQ(files[i].fresh, fresh[i]) << names[i];
  }
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(collect_game_files(dir / "absent", start).empty());
}

}  // namespace
}  // namespace tavo
