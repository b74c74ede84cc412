// The game's exit code as the messages read it: all 32 bits of a Windows exit code, and on
// POSIX a crash signal read as the Windows exception it stands for.
#include <gtest/gtest.h>

#include "main/json.hpp"
#include "platform/platform.hpp"
#include "support/standins.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

Result<int32_t> exit_code_of(const std::string& script) {
  platform::ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", script};
  auto process = platform::start_process(spec);
  if (!process) return std::move(process).take_error();
  return process->wait_exit_code();
}

TEST(GameExitCode, ExitCodesAndCrashSignals) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX signals; WindowsExitCodesAndRealCrashes is this test on Windows";
#endif
  struct Case {
    std::string script;
    uint32_t want;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 4", 4},
      {"exit 255", 255},
      {"kill -SEGV $$", 0xC0000005u},
      {"kill -BUS $$", 0xC0000006u},
      {"kill -ILL $$", 0xC000001Du},
      {"kill -FPE $$", 0xC0000094u},
      {"kill -TRAP $$", 0x80000003u},
      {"kill -ABRT $$", 0xC0000409u},
      {"kill -INT $$", 0xC000013Au},
      {"kill -TERM $$", 1},
      {"kill -KILL $$", 1},
      {"kill -USR1 $$", 128 + 10},
  };
  for (const auto& c : cases) {
    // sh ignores some signals sent to itself; a child shell that resets them is the target.
    auto code = exit_code_of("trap - INT TERM; " + c.script);
    ASSERT_TRUE(code.ok()) << c.script << ": " << code.error();
    EXPECT_EQ(static_cast<uint32_t>(*code), c.want) << c.script;
  }
  EXPECT_EQ(*exit_code_of("kill -SEGV $$"), -1073741819);
}

#ifdef _WIN32
TEST(GameExitCode, WindowsExitCodesAndRealCrashes) {
  // The stand-in game ends with the scenario's code, or crashes for real with the exception the
  // POSIX signal stands for: either way the code arrives with all its 32 bits.
  testing::TempDir dir;
  struct Case {
    Json scenario;
    uint32_t want;
  };
  const Case cases[] = {
      {{{"exit", 0}}, 0},
      {{{"exit", 4}}, 4},
      {{{"exit", 255}}, 255},
      {{{"exit", 3221225477u}}, 0xC0000005u},
      {{{"signal", 11}}, 0xC0000005u},
      {{{"signal", 4}}, 0xC000001Du},
      {{{"signal", 6}}, 0xC0000409u},
  };
  for (const auto& c : cases) {
    testing::write_text(dir / "standin-game-scenario.json", c.scenario.dump());
    platform::ProcessSpec spec;
    spec.program = testing::standin_game();
    spec.cwd = dir.path();
    spec.no_window = true;
    auto process = platform::start_process(spec);
    ASSERT_TRUE(process) << process.error();
    auto code = process->wait_exit_code();
    ASSERT_TRUE(code.ok()) << c.scenario.dump() << ": " << code.error();
    EXPECT_EQ(static_cast<uint32_t>(*code), c.want) << c.scenario.dump();
    if (c.want == 0xC0000005u) {
      EXPECT_EQ(*code, -1073741819);
    }
  }
}
#endif

TEST(GameExitCode, AProcessNeverStartedCannotBeWaitedFor) {
  platform::Process none;
  auto code = none.wait_exit_code();
  ASSERT_FALSE(code.ok());
  EXPECT_NE(code.error().find("(os error"), std::string::npos);
}

}  // namespace
}  // namespace tavo
