// read_settings and write_settings through the dispatcher.
#include "play/runtime_settings.hpp"

#include <gtest/gtest.h>

#include "main/system_helpers.hpp"
#include "platform/platform.hpp"
#include "play_fixture.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::PlayLauncher;
using testing::read_text;
using testing::write_text;

Json edit(std::string file, std::string section, std::string key, std::string value) {
  return Json{{"file", file}, {"section", section}, {"key", key}, {"value", value}};
}

TEST(ReadSettings, BothFilesFlattened) {
  PlayLauncher l(false);
  Json settings = l.call("read_settings").json();
  EXPECT_EQ(compact(settings), compact(Json{{"game_dir", display_path(l.play)},
                                            {"game_exists", false},
                                            {"controls_exists", false},
                                            {"game", Json::object()},
                                            {"controls", Json::object()}}));
  write_text(l.play / "drav.ini", "top = left out\n[ZQ4]\nFPS = 30 ; mine\n[Am]\nresolution = \"1280x720\"\n");
  write_text(l.play / "controls.ini", "[pad]\na = 1\n");
  settings = l.call("read_settings").json();
  EXPECT_EQ(settings["game_exists"], true);
  EXPECT_EQ(settings["controls_exists"], true);
  EXPECT_EQ(compact(settings["game"]), compact(Json{{"am.resolution", "1280x720"}, {"zq4.fps", "30"}}));
  EXPECT_EQ(compact(settings["controls"]), compact(Json{{"pad.a", "1"}}));
}

TEST(WriteSettings, EditsAndTheWindowSize) {
  PlayLauncher l(true);
  EXPECT_EQ(l.call("write_settings", Json{{"edits", Json::array()}}).body, "null");
  EXPECT_FALSE(fs::exists(l.play / "drav.ini"));
  EXPECT_EQ(l.call("write_settings", Json{{"edits", {edit("Game", "zq4", "fps", "30")}}}).body, "null");
  EXPECT_FALSE(fs::exists(l.play / "drav.ini"));

  // A new file: Windows line endings and a final one.
  ASSERT_TRUE(l.call("write_settings", Json{{"edits", {edit("game", "zq4", "fps", "30")}}}).ok);
  EXPECT_EQ(read_text(l.play / "drav.ini"), "[zq4]\r\nfps = 30\r\n");

  struct Case {
    std::string section;
    std::string value;
    std::string width;
    std::string height;
  };
  const Case cases[] = {
      {"am", "1280x720", "1280", "720"},
      {"am", " 2560X1440 ", "2560", "1440"},
      {"am", "+1920 x +1080", "1920", "1080"},
      {"am", "320x240", "320", "240"},
      {"am", "300x200", "0", "0"},
      {"am", "1920x239", "0", "0"},
      {"am", "auto", "0", "0"},
      {"am", "1920x1080p", "0", "0"},
      {"am", "x1080", "0", "0"},
      {"am", "4294967296x1080", "0", "0"},
  };
  for (const auto& c : cases) {
    write_text(l.play / "drav.ini", "[gfx]\nwindow_width = 7\nwindow_height = 7\n");
    ASSERT_TRUE(l.call("write_settings", Json{{"edits", {edit("game", c.section, "resolution", c.value)}}}).ok);
    const std::string written = read_text(l.play / "drav.ini");
    EXPECT_EQ(written, "[gfx]\nwindow_width = " + c.width + "\nwindow_height = " + c.height + "\n\n[am]\nresolution = " +
                           (c.value.front() == ' ' ? "\"" + c.value + "\"" : c.value) + "\n")
        << c.value;
  }
  // The section spelled otherwise still takes the value, but not the window size.
  write_text(l.play / "drav.ini", "[am]\nresolution = auto\n");
  ASSERT_TRUE(l.call("write_settings", Json{{"edits", {edit("game", "AM", "resolution", "1280x720")}}}).ok);
  EXPECT_EQ(read_text(l.play / "drav.ini"), "[am]\nresolution = 1280x720\n");
}

TEST(WriteSettings, HandEditsSurviveAndEditsApplyInOrder) {
  PlayLauncher l(true);
  const std::string before = "; my notes\r\n[zq4]\r\nFPS=60   ; keep me\r\n\r\n[unknown]\r\nx = y\r\n";
  write_text(l.play / "drav.ini", before);
  write_text(l.play / "controls.ini", "[pad]\na = 1\n");
  Json edits = Json::array({Json::array({"game", "zq4", "fps", "30"}), edit("controls", "pad", "a", "2"),
                            edit("game", "zq4", "fps", "144"), edit("elsewhere", "x", "y", "z")});
  ASSERT_EQ(l.call("write_settings", Json{{"edits", edits}}).body, "null");
  EXPECT_EQ(read_text(l.play / "drav.ini"), "; my notes\r\n[zq4]\r\nFPS=144   ; keep me\r\n\r\n[unknown]\r\nx = y\r\n");
  EXPECT_EQ(read_text(l.play / "controls.ini"), "[pad]\na = 2\n");
}

TEST(WriteSettings, ControlsNeedTheGameToHaveMadeThem) {
  PlayLauncher l(true);
  Json edits = Json::array({edit("controls", "pad", "a", "2"), edit("game", "hdr", "mode", "on")});
  auto answer = l.call("write_settings", Json{{"edits", edits}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.body, "controls.ini does not exist yet. Start the game once so it creates it.");
  EXPECT_FALSE(fs::exists(l.play / "drav.ini")) << "nothing is written when one file cannot be";
  EXPECT_FALSE(fs::exists(l.play / "controls.ini"));
}

TEST(WriteSettings, MalformedEditsAreRefusedBeforeAnythingIsWritten) {
  PlayLauncher l(true);
  const std::pair<Json, std::string> cases[] = {
      {Json{{"edits", "game"}}, "invalid type: string \"game\", expected a sequence"},
      {Json{{"edits", {Json{{"file", "game"}, {"section", "a"}, {"key", "b"}}}}}, "missing field `value`"},
      {Json{{"edits", {edit("game", "a", "b", "c"), Json::array({"game", "a", "b"})}}},
       "invalid length 3, expected struct Edit with 4 elements"},
      {Json{{"edits", {Json{{"file", "game"}, {"section", "a"}, {"key", "b"}, {"value", 1}}}}},
       "invalid type: integer `1`, expected a string"},
      {Json::object(), "command write_settings missing required key edits"},
  };
  for (const auto& [args, complaint] : cases) {
    auto answer = l.call("write_settings", args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body, "invalid args `edits` for command `write_settings`: " + complaint);
  }
  EXPECT_FALSE(fs::exists(l.play / "drav.ini"));
  // A name the editor could not find again is refused with its reason.
  auto answer = l.call("write_settings", Json{{"edits", {edit("game", "a]b", "k", "v")}}});
  EXPECT_FALSE(answer.ok);
  EXPECT_FALSE(fs::exists(l.play / "drav.ini"));
}

TEST(RuntimeSettings, ADravIniThatCannotBeReadIsRefusedAndKept) {
  PlayLauncher l(true);
  // Something named drav.ini that cannot be read as a file: the user's, all the same.
  fs::create_directories(l.play / "drav.ini");
  write_text(l.play / "drav.ini" / "kept.txt", "mine");
  const std::string refusal = "cannot read " + platform::path_text(l.play / "drav.ini") + ": " +
                              platform::error_text(std::make_error_code(std::errc::is_a_directory));
  EXPECT_EQ(l.call("read_settings").body, refusal);
  auto answer = l.call("write_settings", Json{{"edits", {edit("game", "zq4", "fps", "30")}}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.body, refusal);
  EXPECT_EQ(read_text(l.play / "drav.ini" / "kept.txt"), "mine");
}

TEST(RuntimeSettings, RepositoryNotFound) {
  PlayLauncher l(false);
  Config config;
  config.repo_dir = (l.dir / "nowhere").string();
  l.store(config);
  l.exe_dir = l.dir / "elsewhere";
  EXPECT_EQ(l.call("read_settings").body, std::string(kRepoNotFound));
  EXPECT_EQ(l.call("write_settings", Json{{"edits", Json::array()}}).body, std::string(kRepoNotFound));
}

}  // namespace
}  // namespace tavo
