// read_settings and write_settings through the dispatcher.
#include "play/runtime_settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "main/system_helpers.hpp"
#include "platform/platform.hpp"
#include "play_fixture.hpp"
#include "support/links.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::PlayLauncher;
using testing::read_text;
using testing::write_text;

// Builds an edit in its object form. The command also takes an edit as an array of four strings in
// the order file, section, key, value, which some tests below use.
Json edit(std::string file, std::string section, std::string key, std::string value) {
  return Json{{"file", file}, {"section", section}, {"key", key}, {"value", value}};
}

TEST(ReadSettings, BothFilesFlattened) {
  PlayLauncher l(false);
  Json settings = l.call("read_settings").json();
  // Missing files are no error: each is reported as absent, with an empty object for its values.
  EXPECT_EQ(compact(settings), compact(Json{{"game_dir", display_path(l.play)},
                                            {"game_exists", false},
                                            {"controls_exists", false},
                                            {"game", Json::object()},
                                            {"controls", Json::object()}}));
  // Covers the flattening rules at once. The line before any section is dropped, section and key
  // names become lower case, and the comment and the quotes are removed, so "FPS = 30 ; mine"
  // under [ZQ4] reads as zq4.fps with the value 30.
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
  // An empty list succeeds without creating a file.
  EXPECT_EQ(l.call("write_settings", Json{{"edits", Json::array()}}).body, "null");
  EXPECT_FALSE(fs::exists(l.play / "drav.ini"));
  // File names match by exact case: "Game" is not "game", so the edit is skipped without an error
  // and no file appears.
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
  // A size counts only from 320 by 240 up, and 320x240 itself is accepted. If either side fails,
  // both become 0: 1920x239 fails on its height alone. An upper-case X, surrounding spaces and
  // plus signs are accepted, while a trailing letter or a missing width is not. 4294967296 is 2 to
  // the power 32, one more than an unsigned 32-bit number can hold, and gives 0 as well.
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
    // Starting each round from 7 shows that a 0 was really written, and not that the keys were
    // left alone.
    write_text(l.play / "drav.ini", "[gfx]\nwindow_width = 7\nwindow_height = 7\n");
    ASSERT_TRUE(l.call("write_settings", Json{{"edits", {edit("game", c.section, "resolution", c.value)}}}).ok);
    const std::string written = read_text(l.play / "drav.ini");
    // The resolution is stored as it was typed, even when it gives no window size. The value with
    // spaces around it is put in quotes, because they would otherwise be lost when the file is
    // read. The window keys change in place, and the new [am] section follows after a blank line.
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
  // The odd spacing, the upper-case key, the comment and the unknown section are all there to be
  // kept: only the characters 60 may change.
  const std::string before = "; my notes\r\n[zq4]\r\nFPS=60   ; keep me\r\n\r\n[unknown]\r\nx = y\r\n";
  write_text(l.play / "drav.ini", before);
  write_text(l.play / "controls.ini", "[pad]\na = 1\n");
  // The two edits of fps show the order: 30 is applied first and 144 replaces it. The edit for
  // "elsewhere" names no known file and is skipped, without spoiling the others.
  Json edits = Json::array({Json::array({"game", "zq4", "fps", "30"}), edit("controls", "pad", "a", "2"),
                            edit("game", "zq4", "fps", "144"), edit("elsewhere", "x", "y", "z")});
  ASSERT_EQ(l.call("write_settings", Json{{"edits", edits}}).body, "null");
  EXPECT_EQ(read_text(l.play / "drav.ini"), "; my notes\r\n[zq4]\r\nFPS=144   ; keep me\r\n\r\n[unknown]\r\nx = y\r\n");
  // This file had bare line feeds and keeps them, while drav.ini above keeps its Windows line
  // endings.
  EXPECT_EQ(read_text(l.play / "controls.ini"), "[pad]\na = 2\n");
}

TEST(WriteSettings, ControlsNeedTheGameToHaveMadeThem) {
  PlayLauncher l(true);
  // The second edit could be carried out alone, since drav.ini is created on demand. controls.ini
  // is not, so the whole request fails.
  Json edits = Json::array({edit("controls", "pad", "a", "2"), edit("game", "hdr", "mode", "on")});
  auto answer = l.call("write_settings", Json{{"edits", edits}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.body, "controls.ini does not exist yet. Start the game once so it creates it.");
  EXPECT_FALSE(fs::exists(l.play / "drav.ini")) << "nothing is written when one file cannot be";
  EXPECT_FALSE(fs::exists(l.play / "controls.ini"));
}

TEST(WriteSettings, MalformedEditsAreRefusedBeforeAnythingIsWritten) {
  PlayLauncher l(true);
  // The JSON library reads a brace list as an object only if every element is a pair starting with
  // a string. The outer lists therefore become objects, and the lists of edits become arrays, even
  // with a single element. In the third case the first edit is well formed, yet the short second
  // one refuses the whole list. A number is not converted to a string.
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
  // Even the file itself is not created for a refused name.
  EXPECT_FALSE(fs::exists(l.play / "drav.ini"));
}

TEST(RuntimeSettings, ADravIniThatCannotBeReadIsRefusedAndKept) {
  PlayLauncher l(true);
  // Something named drav.ini that cannot be read as a file: the user's, all the same.
  fs::create_directories(l.play / "drav.ini");
  // This file shows afterwards that the folder was neither replaced nor emptied.
  write_text(l.play / "drav.ini" / "kept.txt", "mine");
  const std::string refusal = "cannot read " + platform::path_text(l.play / "drav.ini") + ": " +
                              platform::error_text(std::make_error_code(std::errc::is_a_directory));
  // Reading and writing give the same refusal. A write must not take an unreadable drav.ini for a
  // missing one, or it would start a new file in its place.
  EXPECT_EQ(l.call("read_settings").body, refusal);
  auto answer = l.call("write_settings", Json{{"edits", {edit("game", "zq4", "fps", "30")}}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.body, refusal);
  EXPECT_EQ(read_text(l.play / "drav.ini" / "kept.txt"), "mine");
}

// A file in an 8-bit code page (here Windows-1252, where "é" is the one byte E9): every line an
// edit does not touch keeps its bytes, and so do the parts of an edited line around its value.
TEST(WriteSettings, LinesInAnEightBitCodePageKeepTheirBytes) {
  PlayLauncher l(true);
  // The bytes E9 and C9 stand alone here, which is not valid UTF-8. They occur in a comment,
  // before the first section, behind the value that is edited, and in a value that is not.
  write_text(l.play / "drav.ini",
             "; caf\xE9 au lait\r\nname=caf\xE9 ; note\r\n[zq4]\r\nfps = 60 ; \xE9t\xE9\r\n[gfx]\r\ntitle = \xC9t\xE9\r\n");
  write_text(l.play / "controls.ini", "[pad]\nname = \xE9\na = 1\n");
  // The new value arrives as UTF-8, where "é" is the two bytes C3 A9. It is written as it is, so
  // the file then holds both encodings: neither the old text nor the new value is converted.
  Json edits = Json::array({edit("game", "zq4", "fps", "30"), edit("game", "gfx", "mode", "caf\xC3\xA9"),
                            edit("controls", "pad", "a", "2")});
  ASSERT_EQ(l.call("write_settings", Json{{"edits", edits}}).body, "null");
  EXPECT_EQ(read_text(l.play / "drav.ini"),
            "; caf\xE9 au lait\r\nname=caf\xE9 ; note\r\n[zq4]\r\nfps = 30 ; \xE9t\xE9\r\n[gfx]\r\ntitle = \xC9t\xE9\r\n"
            "mode = caf\xC3\xA9\r\n");
  EXPECT_EQ(read_text(l.play / "controls.ini"), "[pad]\nname = \xE9\na = 2\n");
  // The page reads text: what is not UTF-8 shows as U+FFFD.
  Json settings = l.call("read_settings").json();
  // Each invalid byte becomes one U+FFFD, which is EF BF BD in UTF-8, and the letter t between the
  // two survives. The replacement affects only the answer, not the file.
  EXPECT_EQ(settings["game"]["gfx.title"], "\xEF\xBF\xBDt\xEF\xBF\xBD");
  EXPECT_EQ(settings["game"]["gfx.mode"], "caf\xC3\xA9");
  EXPECT_EQ(settings["controls"]["pad.name"], "\xEF\xBF\xBD");
}

TEST(WriteSettings, ABlankSectionOrKeyIsRefusedBeforeAnyFileIsWritten) {
  PlayLauncher l(true);
  const std::string before = "[zq4]\nfps = 60\n";
  write_text(l.play / "drav.ini", before);
  write_text(l.play / "controls.ini", before);
  // U+3000, a blank character outside ASCII: a check for ASCII spaces alone would let it through
  // as a name.
  const std::string ideographic_space = "\xE3\x80\x80";
  const std::pair<std::string, std::string> cases[] = {{"", "fps"}, {"zq4", ""}, {" ", "fps"}, {"zq4", ideographic_space}};
  for (const auto& [section, key] : cases) {
    SCOPED_TRACE("[" + section + "] " + key);
    // The good edit comes first and is for the other file. If files were written one by one as
    // edits are checked, drav.ini would already hold 30 when the second edit is refused.
    Json edits = Json::array({edit("game", "zq4", "fps", "30"), edit("controls", section, key, "zz")});
    auto answer = l.call("write_settings", Json{{"edits", edits}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body, "Cannot set \"" + key + "\" in section \"" + section +
                               "\": the section and the key each need a name that is not empty or blank.");
    EXPECT_EQ(read_text(l.play / "drav.ini"), before);
    EXPECT_EQ(read_text(l.play / "controls.ini"), before);
  }
}

// Files beside a file that a write leaves: none, once it is done.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted to compare them with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// A link at drav.ini or controls.ini (to a synced folder, say) stays a link: the file it leads
// to is written, beside itself. A link to a file not there yet makes it, when its folder exists;
// a link into a folder that does not exist is refused, and nothing is written.
TEST(WriteSettings, ALinkAtEitherFileStaysALink) {
  PlayLauncher l(true);
  const fs::path synced = l.dir / "synced";
  write_text(synced / "drav.ini", "; mine\n[zq4]\nfps = 60\n");
  write_text(l.play / "controls-real.ini", "[pad]\na = 1\n");
  // This comes before the plain create_symlink calls, which throw on a system that does not allow
  // links.
  TAVO_LINK_OR_SKIP(synced / "drav.ini", l.play / "drav.ini");
  fs::create_symlink("controls-real.ini", l.play / "controls.ini");  // relative, read from the link's folder
  Json edits = Json::array({edit("game", "zq4", "fps", "30"), edit("controls", "pad", "a", "2")});
  ASSERT_EQ(l.call("write_settings", Json{{"edits", edits}}).body, "null");
  EXPECT_TRUE(fs::is_symlink(l.play / "drav.ini"));
  EXPECT_TRUE(fs::is_symlink(l.play / "controls.ini"));
  EXPECT_EQ(read_text(synced / "drav.ini"), "; mine\n[zq4]\nfps = 30\n");
  EXPECT_EQ(read_text(l.play / "controls-real.ini"), "[pad]\na = 2\n");
  // Whatever the write puts beside the real file on the way must be gone again.
  EXPECT_EQ(entries(synced), std::vector<std::string>{"drav.ini"});

  // A link made before its file.
  fs::remove(synced / "drav.ini");
  // The link now leads to nothing, but its folder exists, so the file is made there in the form of
  // any new file, with Windows line endings.
  ASSERT_EQ(l.call("write_settings", Json{{"edits", {edit("game", "zq4", "fps", "144")}}}).body, "null");
  EXPECT_TRUE(fs::is_symlink(l.play / "drav.ini"));
  EXPECT_EQ(read_text(synced / "drav.ini"), "[zq4]\r\nfps = 144\r\n");

  // A link into a folder that is not there (moved, or on a drive that is not connected).
  fs::remove(l.play / "drav.ini");
  // A link can be created without its target, so this one dangles from the start.
  fs::create_symlink(l.dir / "gone" / "drav.ini", l.play / "drav.ini");
  auto answer = l.call("write_settings", Json{{"edits", edits}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.body, platform::path_text(l.play / "drav.ini") + " is a link to " +
                             platform::path_text(l.dir / "gone" / "drav.ini") +
                             ", whose folder does not exist, so the launcher leaves it as it is. Put the folder back (or "
                             "connect its drive), or remove the link, and try again.");
  // The check is on the link itself, because fs::exists follows links and would be false for this
  // one.
  EXPECT_TRUE(fs::is_symlink(l.play / "drav.ini"));
  EXPECT_FALSE(fs::exists(l.dir / "gone"));
  EXPECT_EQ(read_text(l.play / "controls-real.ini"), "[pad]\na = 2\n") << "nor is controls.ini written";
}

TEST(RuntimeSettings, RepositoryNotFound) {
  PlayLauncher l(false);
  Config config;
  config.repo_dir = (l.dir / "nowhere").string();
  l.store(config);
  // Both ways to a checkout must fail: the configured folder does not exist, and the launcher's
  // own folder now lies outside the checkout. The commands build their site at each call, so the
  // change takes effect after registration. The settings file lies apart from exe_dir, so the
  // stored configuration is still found.
  l.exe_dir = l.dir / "elsewhere";
  EXPECT_EQ(l.call("read_settings").body, std::string(kRepoNotFound));
  // Even an empty list, which succeeds elsewhere without writing, is refused here: the repository
  // is looked up first.
  EXPECT_EQ(l.call("write_settings", Json{{"edits", Json::array()}}).body, std::string(kRepoNotFound));
}

}  // namespace
}  // namespace tavo
