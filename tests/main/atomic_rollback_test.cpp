// The commands that write several files at once, when the last of them cannot be replaced (an
// immutable file on Linux; on Windows one held open without delete sharing, as the game holds
// its files): the answer is an error and no file has changed, so the game never reads half a save.
#include <gtest/gtest.h>

#include <map>

#include "mods/mods_fixture.hpp"
#include "platform/platform.hpp"
#include "play/settings_files.hpp"
#include "play/play_fixture.hpp"
#include "support/unreplaceable.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using tavo::testing::read_text;
using tavo::testing::write_text;

// Every file below a folder with its content; the lock file every write of these files takes is
// the launcher's own and stays.
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path() == settings_lock_file(folder)) continue;
    out[fs::relative(entry.path(), folder).generic_string()] = read_text(entry.path());
  }
  return out;
}

using SaveModsState = mods::testing::ModCommands;

TEST_F(SaveModsState, ADravIniThatCannotBeReplacedLeavesTheStateFilesAsTheyWere) {
  write_text(mod("A") / "mod.json", R"({"options":{"t":{"values":{"a":"tex\\a","b":"tex\\hd"}},"o":{"path":"opt"}}})");
  fs::create_directories(mod("B"));
  const Json first = {{"order", {"A", "B"}},
                      {"choices", {{"A", {{"t", "a"}}}}},
                      {"cheats_enabled", {{"A", {"Old [1.0]"}}}}};
  ASSERT_TRUE(call("save_mods_state", {{"input", first}}).first);
  const auto before = contents(play());
  ASSERT_TRUE(before.count("mods/.mod_choices.json") && before.count("mods/.cheats_enabled.tsv") &&
              before.count("mods/.mod_layers.tsv") && before.count("drav.ini"));

  testing::Unreplaceable held(play() / "drav.ini");
  if (held.why_not()) GTEST_SKIP() << *held.why_not();
  const Json second = {{"order", {"B", "A"}},
                       {"disabled", {"B"}},
                       {"choices", {{"A", {{"t", "b"}, {"o", true}}}}},
                       {"cheats_enabled", {{"A", {"New [1.0]"}}, {"B", {"x"}}}}};
  auto [ok, body] = call("save_mods_state", {{"input", second}});
  EXPECT_FALSE(ok);
  EXPECT_TRUE(body.starts_with("cannot replace " + platform::path_text(play() / "drav.ini") + ": ")) << body;
  EXPECT_EQ(contents(play()), before);
}

TEST(WriteSettingsBatch, AControlsIniThatCannotBeReplacedLeavesDravIniAsItWas) {
  testing::PlayLauncher l(true);
  write_text(l.play / "drav.ini", "; mine\r\n[zq4]\r\nfps = 60\r\n");
  write_text(l.play / "controls.ini", "[pad]\na = 1\n");
  const auto before = contents(l.play);

  testing::Unreplaceable held(l.play / "controls.ini");
  if (held.why_not()) GTEST_SKIP() << *held.why_not();
  const Json edits = Json::array({Json{{"file", "game"}, {"section", "zq4"}, {"key", "fps"}, {"value", "30"}},
                                  Json{{"file", "controls"}, {"section", "pad"}, {"key", "a"}, {"value", "2"}}});
  const auto answer = l.call("write_settings", Json{{"edits", edits}});
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.body.starts_with("cannot replace " + platform::path_text(l.play / "controls.ini") + ": "))
      << answer.body;
  EXPECT_EQ(contents(l.play), before);
}

}  // namespace
}  // namespace tavo
