// play through the dispatcher, with the stand-in game, in both install modes.
#include "play/play_command.hpp"

#include <gtest/gtest.h>

#include "main/guards.hpp"
#include "main/system_helpers.hpp"
#include "platform/platform.hpp"
#include "play/exit_analysis.hpp"
#include "play/launch_command.hpp"
#include "platform/children.hpp"
#include "play_fixture.hpp"
#include "support/links.hpp"
#include "setup/setup_state.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::eventually;
using testing::PlayLauncher;
using testing::read_json;
using testing::read_text;
using testing::write_text;

// The text form of paths in drav.ini and in the message about a missing tavo.exe. The game's
// arguments and environment use path_arg instead, so the two must not be mixed in an expectation.
std::string dp(const fs::path& path) { return display_path(path); }

// Each step clears one obstacle and meets the next: a running setup, an unfinished setup, then a
// missing tavo.exe. drav.ini is written between the last two, so its absence or presence shows how
// far play got.
TEST(Play, RefusalsInTheirOrder) {
  PlayLauncher l(true);
  {
    // The block gives the mutex back before play is called, since play has to look at this same
    // status.
    auto setup = l.app.state<setup::Shared>();
    std::lock_guard lock(setup->status_mutex);
    setup->status.state = "running";
  }
  EXPECT_EQ(l.call("play").body, "Setup is running. Wait for it or pause it first.");
  EXPECT_FALSE(fs::exists(l.play / "drav.ini"));
  {
    auto setup = l.app.state<setup::Shared>();
    std::lock_guard lock(setup->status_mutex);
    setup->status.state = "error";
  }
  // A "running" left in the file does not count as a setup at work: the state in memory is
  // "error", so the answer is the one for an unfinished setup.
  write_text(l.play / "setup" / "status.json", R"({"state": "running"})");
  EXPECT_EQ(l.call("play").body, "Setup is not finished: open Setup and press Set up.");
  EXPECT_FALSE(fs::exists(l.play / "drav.ini"));
  EXPECT_FALSE(fs::exists(l.play / "mods"));

  l.finish_setup();
  fs::remove(l.game_exe());
  Answer missing = l.call("play");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.body, "tavo.exe was not found at " + dp(l.game_exe()) + ". Run Set up first.");
  EXPECT_TRUE(fs::exists(l.play / "drav.ini")) << "the settings are brought up to date first";
  // A refusal is told in the command's answer alone: no status event is sent, and the game still
  // counts as idle.
  EXPECT_TRUE(l.shell.game_statuses().empty());
  EXPECT_EQ(l.call("game_status").json()["state"], "idle");
}

TEST(Play, APlanThatFailsEndsTheCommand) {
  PlayLauncher l(true);
  // The plan's error reaches the user word for word, with nothing put before it.
  l.plan_error = "Choose your game files first.";
  EXPECT_EQ(l.call("play").body, "Choose your game files first.");
}

TEST(RefreshRuntimeDll, OnlyANewerNonEmptySourceOverAnExistingTarget) {
  testing::TempDir dir;
  const fs::path play = dir / "play";
  const fs::path exe = dir / "exe";
  // One reading of the clock serves all the files, so the hours between them are exact.
  const auto now = fs::file_time_type::clock::now();
  // The time is set after the text, because writing the file would set it to the present again.
  auto put = [](const fs::path& file, std::string_view text, fs::file_time_type time) {
    write_text(file, text);
    fs::last_write_time(file, time);
  };

  put(exe / "runtime" / "zq4_rt.dll", "new", now);
  refresh_runtime_dll(play, exe);
  EXPECT_FALSE(fs::exists(play / "zq4_rt.dll")) << "a missing target is never created";

  // The target is two hours old, the launcher's copy is from now and the play folder's an hour
  // ahead. Both sources are newer than the target, and the newest of them is taken.
  put(play / "zq4_rt.dll", "old", now - std::chrono::hours(2));
  put(play / "runtime" / "zq4_rt.dll", "newest", now + std::chrono::hours(1));
  refresh_runtime_dll(play, exe);
  EXPECT_EQ(read_text(play / "zq4_rt.dll"), "newest");

  // The empty file is the newest, and it ends the matter: the launcher's copy is newer than the
  // target too, yet it is not used in its place.
  put(play / "zq4_rt.dll", "old", now - std::chrono::hours(2));
  put(play / "runtime" / "zq4_rt.dll", "", now + std::chrono::hours(3));
  refresh_runtime_dll(play, exe);
  EXPECT_EQ(read_text(play / "zq4_rt.dll"), "old") << "an empty newest source is not copied";

  // Equal times: the launcher's own runtime folder wins.
  put(play / "runtime" / "zq4_rt.dll", "play's", now);
  refresh_runtime_dll(play, exe);
  EXPECT_EQ(read_text(play / "zq4_rt.dll"), "new");

  // The target is now five hours ahead of both sources, so it stays.
  put(play / "zq4_rt.dll", "current", now + std::chrono::hours(5));
  refresh_runtime_dll(play, exe);
  EXPECT_EQ(read_text(play / "zq4_rt.dll"), "current");
}

// drav.ini as a first run writes it.
std::string first_run_ini(const PlayLauncher& l, bool with_addon) {
  // A release package has its exefs and shader caches under the play folder, a checkout has them
  // in the repository's game and work folders. The romfs path comes from the dump in both.
  const bool release = l.release;
  std::string text =
      "; drav.ini: settings of the ZQ4 DO2 recomp runtime. The launcher writes the [fs] and [aoc] paths and "
      "the keys the settings page owns; every other line is left as it is.s.\n\n[fs]\n";
  text += "exefs = " + dp(release ? l.play / "exefs" : l.repo / "game" / "dump" / "exefs") + "\n";
  text += "romfs = " + dp(l.dump / "romfs") + "\n";
  text += "mods = " + dp(l.play / "mods") + "\n";
  text += "save_dir = save\n\n";
  // The section appears only when there is add-on content, and its place between [fs] and [nvn]
  // counts, as the tests compare the whole text.
  if (with_addon) text += "[aoc]\ndir = " + dp(l.dump / "dlc") + "\n\n";
  text += "[nvn]\n";
  text += "shader_cache = " + dp(release ? l.play / "shader_cache" / "spirv" : l.repo / "work" / "shaders" / "spirv") + "\n";
  text += "bc7_cache = " + dp(release ? l.play / "shader_cache" / "bc7" : l.repo / "work" / "bc7_cache") + "\n\n";
  // These defaults are written when the file is new. A file that already exists does not get them
  // added, as ExistingSettingsAreKept shows.
  text +=
      "[system]\nlanguage = auto\n\n[log]\npath = drav.log\n\n[am]\noperation_mode = docked\nresolution = 1920x1080\n\n"
      "[gfx]\nwindow_width = 1920\nwindow_height = 1080\npresent_mode = fifo\n\n[dlss]\nupscaler = taau\nframe_gen = 0\n\n"
      "[upscale]\nrender_quality = native\nlock_render_size = 1\n\n[hdr]\nmode = auto\n\n[zq4]\nfps = 60\n";
  return text;
}

// Joins state and message, so that one comparison checks the number, order and wording of the
// events.
std::vector<std::string> messages(const std::vector<Json>& statuses) {
  std::vector<std::string> out;
  for (const auto& s : statuses) out.push_back(s["state"].get<std::string>() + ": " + s["message"].get<std::string>());
  return out;
}

TEST(Play, ReleasePackageFirstRun) {
  PlayLauncher l(true);
  Json end = l.play_to_end();
  EXPECT_EQ(end["code"], 0);
  EXPECT_EQ(end["crashed"], false);
  EXPECT_EQ(end["message"], "tavo.exe exited normally.");

  Json game = l.game_record();
  // The number comes from the game's own record, so the "started" message has to name the game's
  // process and not one in between.
  const int pid = game["pid"].get<int>();
  EXPECT_EQ(messages(l.shell.game_statuses()),
            (std::vector<std::string>{"running: Starting tavo.exe...",
                                      "running: tavo.exe started (process " + std::to_string(pid) + ")",
                                      "exited: tavo.exe exited normally."}));
  // What the game saw: its command line, folder, environment and settings.
  ASSERT_EQ(game["argv"].size(), 8u);
  EXPECT_EQ(game["argv"][0], "--exefs");
  EXPECT_EQ(game["argv"][1], path_arg(l.play / "exefs"));
  EXPECT_EQ(game["argv"][2], "--link");
  EXPECT_EQ(game["argv"][6], "--log");
  // The rest of the name depends on the time of the start, so only its beginning can be compared.
  EXPECT_TRUE(game["argv"][7].get<std::string>().starts_with(path_arg(l.play / "work" / "logs" / "play-")));
  // Compared in canonical form because the folder a process reports may have its links resolved,
  // as with a temporary folder reached through a link.
  EXPECT_EQ(fs::path(game["cwd"].get<std::string>()), fs::canonical(l.play));
  const Json& env = game["env"];
  EXPECT_EQ(env["DRAV_INI"], path_arg(l.play / "drav.ini"));
  // build_launch_command does not set this variable; play adds it to the command's environment.
  EXPECT_EQ(env["DRAV_LAUNCHER_DIR"], path_arg(l.exe_dir));
  // The value comes from the drav.ini of this very run, so the file has to be written before the
  // environment is built.
  EXPECT_EQ(env["DRAV_SYSTEM_LANGUAGE"], "auto");
  EXPECT_EQ(env["DRAV_ZQ4_FPS"], "60");
  EXPECT_EQ(env["VELK_NX2_NVN_FEEDBACK_REUSE"], "100000");
  EXPECT_FALSE(env.contains("DRAV_AOC_DIR"));
  EXPECT_EQ(game["drav_ini"], first_run_ini(l, false));
  EXPECT_TRUE(fs::is_directory(l.play / "mods"));
  EXPECT_TRUE(fs::is_directory(l.play / "save"));

  // Nothing changed since: the file is not written again.
  // (In whole seconds: that is all some systems' libraries set.)
  const fs::file_time_type old =
      std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(1));
  // An old time makes a rewrite visible even if it would put the same bytes back.
  fs::last_write_time(l.play / "drav.ini", old);
  l.play_to_end();
  EXPECT_EQ(fs::last_write_time(l.play / "drav.ini"), old);
  EXPECT_EQ(read_text(l.play / "drav.ini"), first_run_ini(l, false));
  // After the end, asking for the status gives the same object that the last event carried.
  EXPECT_EQ(l.call("game_status").json(), l.shell.final_statuses().back());
}

TEST(Play, RepositoryCheckoutRunsTheLaunchScript) {
  PlayLauncher l(false);
  // With an add-on folder set, the first drav.ini gets its [aoc] section.
  l.addon = l.dump / "dlc";
  Json end = l.play_to_end();
  EXPECT_EQ(end["message"], "tavo.exe exited normally.");
  Json game = l.game_record();
  // The script is handed the frame rate as its one argument, here from the fps = 60 that this run
  // has just written.
  EXPECT_EQ(game["argv"], Json::array({"-60"}));
  EXPECT_EQ(fs::path(game["cwd"].get<std::string>()), fs::canonical(l.play));
  EXPECT_EQ(game["env"]["DRAV_LAUNCHER_DIR"], path_arg(l.exe_dir));
  EXPECT_FALSE(game["env"].contains("DRAV_INI")) << "the script sets up the game's environment itself";
  EXPECT_EQ(game["drav_ini"], first_run_ini(l, true));

  // The user's frame rate survives every later run, and the script hears of it.
  std::string ini = read_text(l.play / "drav.ini");
  // 8 is the length of "fps = 60". If the text were not found, replace would throw and the test
  // would fail here.
  ini.replace(ini.find("fps = 60"), 8, "fps = 30");
  write_text(l.play / "drav.ini", ini);
  l.play_to_end();
  EXPECT_EQ(l.game_record()["argv"], Json::array({"-30"}));
  EXPECT_NE(read_text(l.play / "drav.ini").find("fps = 30"), std::string::npos);
}

TEST(Play, ACheckoutInAFolderWithSpacesParenthesesAndAnAmpersand) {
  // cmd.exe reads the command after /c by rules of its own, which split such a path unless it is
  // quoted its way.
  PlayLauncher l(false, std::nullopt, "my games (x86) & more");
  Json end = l.play_to_end();
  EXPECT_EQ(end["message"], "tavo.exe exited normally.");
  // The argument arrives whole, so quoting the script's path has neither split it nor swallowed
  // what follows.
  EXPECT_EQ(l.game_record()["argv"], Json::array({"-60"}));
}

TEST(Play, ExistingSettingsAreKept) {
  PlayLauncher l(true);
  // The right path written with backslashes is the same path; a wrong one is replaced; the
  // user's other lines stay byte for byte.
  std::string exefs = dp(l.play / "exefs");
  // The same path as the launcher would write, but with every slash turned, so a plain text
  // comparison would call it different.
  for (char& c : exefs)
    if (c == '/') c = '\\';
  // [FS] must be recognised as [fs], the empty main and the save_dir that differs from the default
  // must stay, and only romfs holds a path to correct. mods and the two cache paths are missing.
  const std::string before =
      "; mine\r\n[FS]\r\nexefs = " + exefs + "\r\nromfs = D:/old/romfs ; moved\r\nmain =\r\nsave_dir = saves\r\n"
      "[system]\r\nlanguage = en\r\n[zq4]\r\nfps = 30\r\n";
  write_text(l.play / "drav.ini", before);
  l.play_to_end();
  const std::string after = read_text(l.play / "drav.ini");
  // mods goes to the end of its existing section, before [system], while the missing [nvn] is
  // added at the end of the file after an empty line. New lines end in CRLF like the rest, and the
  // corrected romfs line keeps its comment.
  EXPECT_EQ(after,
            "; mine\r\n[FS]\r\nexefs = " + exefs + "\r\nromfs = " + dp(l.dump / "romfs") +
                " ; moved\r\nmain =\r\nsave_dir = saves\r\nmods = " + dp(l.play / "mods") +
                "\r\n[system]\r\nlanguage = en\r\n[zq4]\r\nfps = 30\r\n\r\n[nvn]\r\nshader_cache = " +
                dp(l.play / "shader_cache" / "spirv") + "\r\nbc7_cache = " + dp(l.play / "shader_cache" / "bc7") +
                "\r\n");
  // The user's fps = 30 is the 30 mode, so the first variable is "0" and the interval "30".
  EXPECT_EQ(l.game_record()["env"]["DRAV_ZQ4_FPS"], "0");
  EXPECT_EQ(l.game_record()["env"]["DRAV_NVN_PRESENT_INTERVAL_HZ"], "30");
}

TEST(Play, UnreadableSettingsAreNotReplaced) {
  PlayLauncher l(true);
  fs::create_directories(l.play / "drav.ini");  // there, but no file to read
  Answer answer = l.call("play");
  EXPECT_FALSE(answer.ok);
  // The reason is built from the error code, so the expectation follows the wording of the system
  // the test runs on.
  EXPECT_EQ(answer.body, "cannot read " + platform::path_text(l.play / "drav.ini") + ": " +
                             platform::error_text(std::make_error_code(std::errc::is_a_directory)));
  // The folder is still there: play neither removes it nor puts a fresh file in its place, and no
  // start is reported.
  EXPECT_TRUE(fs::is_directory(l.play / "drav.ini"));
  EXPECT_TRUE(l.shell.game_statuses().empty());
}

// play brings drav.ini up to date before it looks for tavo.exe; without one, nothing starts.
Answer play_without_game(PlayLauncher& l) {
  // Removing a file that is already gone is no error, so a test can call this helper several
  // times.
  fs::remove(l.game_exe());
  Answer answer = l.call("play");
  EXPECT_FALSE(answer.ok);
  return answer;
}

// A drav.ini in an 8-bit code page (here "é" is the one byte E9) keeps the bytes of every line
// play does not write, and of the comment on a line whose path it changes.
TEST(Play, SettingsInAnEightBitCodePageKeepTheirBytes) {
  PlayLauncher l(true);
  // A hex escape takes in every hex digit after it, so each one here is followed by a letter that
  // is none, such as p or t, or by another escape.
  const std::string mine = "; caf\xE9\n[fs]\nmods = D:/vieux ; d\xE9plac\xE9\n[zq4]\nfps = 30\nname = \xC9t\xE9\n";
  write_text(l.play / "drav.ini", mine);
  EXPECT_EQ(play_without_game(l).body, "tavo.exe was not found at " + dp(l.game_exe()) + ". Run Set up first.");
  const std::string after = read_text(l.play / "drav.ini");
  // Only the path changes: D:/vieux gives way to the mods folder, and the comment behind it keeps
  // its two E9 bytes. The check stops after this line because play adds the missing [fs] keys
  // next.
  EXPECT_TRUE(after.starts_with("; caf\xE9\n[fs]\nmods = " + dp(l.play / "mods") + " ; d\xE9plac\xE9\n")) << after;
  EXPECT_NE(after.find("\n[zq4]\nfps = 30\nname = \xC9t\xE9\n"), std::string::npos) << after;
}

// A link at drav.ini stays a link: play writes the file it leads to, makes it when the link was
// made before its file, and refuses a link into a folder that is not there.
TEST(Play, ALinkedDravIniStaysALink) {
  PlayLauncher l(true);
  // Lies outside the play folder, so a text found here can only have come through the link.
  const fs::path synced = l.dir / "synced" / "drav.ini";
  write_text(synced, "; mine\n[zq4]\nfps = 30\n");
  TAVO_LINK_OR_SKIP(synced, l.play / "drav.ini");
  play_without_game(l);
  EXPECT_TRUE(fs::is_symlink(l.play / "drav.ini"));
  const std::string written = read_text(synced);
  // The user's lines stay first, and the missing [fs] section follows them after an empty line.
  EXPECT_TRUE(written.starts_with("; mine\n[zq4]\nfps = 30\n\n[fs]\n")) << written;

  // The link now leads to a file that is gone, in a folder that still exists. Play treats this as
  // a first run and writes the complete default text at the far end.
  fs::remove(synced);
  play_without_game(l);
  EXPECT_TRUE(fs::is_symlink(l.play / "drav.ini"));
  EXPECT_EQ(read_text(synced), first_run_ini(l, false));

  fs::remove(l.play / "drav.ini");
  fs::create_symlink(l.dir / "gone" / "drav.ini", l.play / "drav.ini");
  EXPECT_EQ(play_without_game(l).body, platform::path_text(l.play / "drav.ini") + " is a link to " +
                                           platform::path_text(l.dir / "gone" / "drav.ini") +
                                           ", whose folder does not exist, so the launcher leaves it as it is. Put "
                                           "the folder back (or connect its drive), or remove the link, and try again.");
  EXPECT_TRUE(fs::is_symlink(l.play / "drav.ini"));
  // The refusal does not create the missing folder either, for example on a drive that is not
  // connected.
  EXPECT_FALSE(fs::exists(l.dir / "gone"));
  EXPECT_TRUE(l.shell.game_statuses().empty());
}

// A link made by the system's own call, which on Windows the C++ library cannot read, is written
// through by Play and by the settings page alike; where the system cannot tell where a link
// leads, Play still goes on.
TEST(Play, ALinkTheSystemMadeIsWrittenThroughAndNeverStopsPlay) {
  PlayLauncher l(true);
  const fs::path synced = l.dir / "synced" / "drav.ini";
  write_text(synced, "; mine\n[zq4]\nfps = 30\n");
  if (!testing::system_file_link(l.play / "drav.ini", synced)) GTEST_SKIP() << testing::kNoLinks;
  const std::string not_built = "tavo.exe was not found at " + dp(l.game_exe()) + ". Run Set up first.";
  EXPECT_EQ(play_without_game(l).body, not_built);
  // is_reparse_point is asked instead of fs::is_symlink, because the C++ library may not recognise
  // a link made this way.
  EXPECT_TRUE(platform::is_reparse_point(l.play / "drav.ini"));
  EXPECT_TRUE(read_text(synced).starts_with("; mine\n[zq4]\nfps = 30\n\n[fs]\n")) << read_text(synced);
  // The settings page saves through a command of its own, so it has to follow the link as well:
  // replacing it would cut the user's synced file off.
  const Json edits = Json::array({Json{{"file", "game"}, {"section", "zq4"}, {"key", "fps"}, {"value", "60"}}});
  // "null" is the answer of a command that succeeded and has no value to return.
  ASSERT_EQ(l.call("write_settings", Json{{"edits", edits}}).body, "null");
  EXPECT_TRUE(platform::is_reparse_point(l.play / "drav.ini"));
  EXPECT_NE(read_text(synced).find("fps = 60"), std::string::npos) << read_text(synced);

  // A link to a file that is not there yet.
  fs::remove(l.play / "drav.ini");
  // The folder exists and only the file is missing, so this is not the case that play refuses.
  const fs::path later = l.dir / "synced" / "later.ini";
  ASSERT_TRUE(testing::system_file_link(l.play / "drav.ini", later));
  EXPECT_EQ(play_without_game(l).body, not_built);
#ifdef _WIN32
  // The system cannot tell where it leads: the name itself is written, as for a plain file.
  EXPECT_FALSE(platform::is_reparse_point(l.play / "drav.ini"));
  EXPECT_EQ(read_text(l.play / "drav.ini"), first_run_ini(l, false));
#else
  // Here the link can be followed, so it stays, and the file it names is created with the
  // first-run text.
  EXPECT_TRUE(platform::is_reparse_point(l.play / "drav.ini"));
  EXPECT_EQ(read_text(later), first_run_ini(l, false));
#endif
}

TEST(Play, WhileTheGameRuns) {
  PlayLauncher l(true);
  const fs::path hold = l.dir / "hold";
  write_text(hold, "");
  l.scenario(Json{{"hold", hold.string()}});
  ASSERT_TRUE(l.call("play").ok);
  // play answers without waiting for the game to finish; the game's record shows that it is really
  // up before the checks go on.
  ASSERT_TRUE(eventually([&] { return fs::exists(l.play / "standin-game.json"); }));
  EXPECT_EQ(l.call("game_status").json()["state"], "running");
  // The guard that other commands use must refuse for as long as the game runs, and is checked
  // again after the end.
  EXPECT_EQ(ensure_not_busy(l.app).error(), "Close the game first.");

  // A second press still brings the paths up to date, then refuses.
  l.dump = l.dir / "moved-dump";
  Answer again = l.call("play");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.body, "The game is already running.");
  EXPECT_NE(read_text(l.play / "drav.ini").find("romfs = " + dp(l.dump / "romfs")), std::string::npos);

  fs::remove(hold);
  Json end = l.wait_for_end();
  EXPECT_EQ(end["message"], "tavo.exe exited normally.");
  EXPECT_TRUE(ensure_not_busy(l.app).ok());
}

TEST(Play, CrashesAndTheirMessages) {
  PlayLauncher l(true);
  l.scenario(Json{{"signal", 11}});
  Json end = l.play_to_end();
  // 0xC0000005 is 3221225477 unsigned. Read as a signed 32-bit number it is 3221225477 -
  // 4294967296 = -1073741819, and the message shows both forms.
  EXPECT_EQ(end["code"], -1073741819);
  EXPECT_EQ(end["crashed"], true);
  EXPECT_EQ(end["message"], "tavo.exe exited with code -1073741819 (0xC0000005).");

  // A stale crash file of that run stays listed, not fresh; this run's cause speaks.
  l.scenario(Json{{"exit", 3}, {"sleep", 0.05}, {"files", {{"pylk_crash.txt", "LIKELY CAUSE: a mod broke it\n"}}}});
  end = l.play_to_end();
  // The cause in the crash file takes the place of the usual text with the exit code. The file
  // counts as fresh because this run wrote it.
  EXPECT_EQ(end["message"], "The game stopped: a mod broke it");
  EXPECT_EQ(end["files"], Json::array({Json{{"name", "pylk_crash.txt"}, {"fresh", true}}}));

  // Five minutes back puts the file before the start of the next run, so it can't belong to it.
  fs::last_write_time(l.play / "pylk_crash.txt", fs::file_time_type::clock::now() - std::chrono::minutes(5));
  l.scenario(Json{{"exit", 0}});
  end = l.play_to_end();
  // An old crash file does not turn a normal exit into a crash; it is listed with fresh set to
  // false.
  EXPECT_EQ(end["crashed"], false);
  EXPECT_EQ(end["files"], Json::array({Json{{"name", "pylk_crash.txt"}, {"fresh", false}}}));
}

TEST(Play, TheLastRunsEndIsForgottenOnceTheGameIsBuiltAgain) {
  PlayLauncher l(false);
  l.scenario(Json{{"exit", 3}});
  Json end = l.play_to_end();
  EXPECT_EQ(end["crashed"], true);
  // Read again, it is the same end while the game is the one that ran.
  EXPECT_EQ(l.call("game_status").json(), end);
  // Asked twice on purpose: reading the status must not use the remembered end up.
  EXPECT_EQ(l.call("game_status").json(), end);

  // The build writes the executable anew: the old build's crash no longer speaks for it.
  fs::last_write_time(l.game_exe(), fs::last_write_time(l.game_exe()) + std::chrono::seconds(2));
  // Only the executable's modification time has changed, not its contents, and that is enough for
  // the status to go back to idle.
  EXPECT_EQ(l.call("game_status").json(), to_json(idle_game_status()));
  // The next run is followed as ever.
  l.scenario(Json{{"exit", 0}});
  EXPECT_EQ(l.play_to_end()["message"], "tavo.exe exited normally.");
  // The new end is kept, as it belongs to the executable as it is now.
  EXPECT_EQ(l.call("game_status").json()["state"], "exited");
}

TEST(Play, RepositoryWithoutItsLaunchScript) {
  PlayLauncher l(false);
  fs::remove(l.repo / "tools" / "run" / "play-tavo.cmd");
  // The interpreter itself does start, so this comes out as a run that ended and not as a refusal
  // by play.
  Json end = l.play_to_end();
  // The interpreter reports the missing script with an exit code of its own.
  EXPECT_EQ(end["state"], "exited");
  EXPECT_EQ(end["crashed"], true);
  ASSERT_TRUE(end["code"].is_number_integer());
  EXPECT_NE(end["code"], 0);
  // Which code the interpreter gives is left open. The message has to be the one made from that
  // code.
  EXPECT_EQ(end["message"], exit_code_message(end["code"].get<int32_t>()));
}

TEST(Play, TheWindowStepsAsideWhileTheGameRuns) {
  PlayLauncher l(true);
  l.play_to_end();
  // Without minimize_on_play the window is left alone, so the operations counted below all belong
  // to the second run.
  EXPECT_TRUE(l.shell.window_operations().empty());

  Config config;
  config.minimize_on_play = true;
  l.store(config);
  l.play_to_end();
  // The restore comes after the final status that play_to_end waits for, so it may still be on its
  // way when that call returns.
  ASSERT_TRUE(eventually([&] { return l.shell.window_operations().size() == 2; }));
  // Minimised after the start was reported, restored after the final status.
  std::vector<std::string> order;
  // The shell's log holds window operations and events in one sequence, which is what allows their
  // order to be compared.
  for (const auto& entry : l.shell.log()) {
    if (entry.kind == "window") order.push_back(entry.value.get<std::string>());
    else if (entry.value["name"] == "game-status") order.push_back(entry.value["payload"]["message"].get<std::string>());
  }
  // The first run's messages are in the log too. The last five entries are the second run's: three
  // statuses and two window operations.
  const std::vector<std::string> tail(order.end() - 5, order.end());
  ASSERT_EQ(tail.size(), 5u);
  EXPECT_EQ(tail[0], "Starting tavo.exe...");
  EXPECT_TRUE(tail[1].starts_with("tavo.exe started (process "));
  EXPECT_EQ(tail[2], "minimize");
  EXPECT_EQ(tail[3], "tavo.exe exited normally.");
  EXPECT_EQ(tail[4], "restore");
}

TEST(Play, ShaderCacheBuilderRunsBeforeTheEnd) {
  PlayLauncher l(true);
  if (!testing::real_python3()) GTEST_SKIP() << "no python3 on this machine";
  testing::install_program(testing::standin("build_cache.py"), l.play / "tools" / "shader-cache" / "build_cache.py");
  write_text(l.play / "tools" / "spirv_harness" / "spirv_harness.exe", "");
  write_text(l.play / "standin-cache.hold", "");
  // Makes the game leave a missed shader block in work/missing, without which the builder is not
  // run.
  l.scenario(Json{{"missing", {"code_0001.bin"}}});
  ASSERT_TRUE(l.call("play").ok);
  ASSERT_TRUE(eventually([&] { return fs::exists(l.play / "standin-cache.started"); }));
  // The game counts as running until the builder is done, and no final status goes out before
  // that. Reporting the end earlier would let a new start meet a cache still being written.
  EXPECT_EQ(l.call("game_status").json()["state"], "running");
  EXPECT_TRUE(l.shell.final_statuses().empty());
  fs::remove(l.play / "standin-cache.hold");

  EXPECT_EQ(l.wait_for_end()["message"], "tavo.exe exited normally.");
  Json builder = read_json(l.play / "standin-cache.json");
  EXPECT_EQ(builder["argv"], Json::array({"--blocks", path_arg(l.play / "work" / "missing"), "--cache",
                                          path_arg(l.play / "shader_cache" / "spirv"), "--harness",
                                          path_arg(l.play / "tools" / "spirv_harness" / "spirv_harness.exe"),
                                          "--jobs", "4"}));
  // What the builder prints goes to a log file next to the game's own logs.
  EXPECT_EQ(read_text(l.play / "work" / "logs" / "fill-cache.log"), "built the cache\nno warnings\n");

  // Without a missed block the builder is not run.
  fs::remove_all(l.play / "work" / "missing");
  // The record of the first run has to go, or the check at the end would find it and prove
  // nothing.
  fs::remove(l.play / "standin-cache.json");
  l.scenario(Json::object());
  l.play_to_end();
  EXPECT_FALSE(fs::exists(l.play / "standin-cache.json"));
}

TEST(Play, LanguageFilesAndRuntimeLibrary) {
  // Declared before the launcher, so it is destroyed after it and the folder outlives everything
  // that uses it.
  testing::TempDir elsewhere;
  PlayLauncher l(true, elsewhere / "games");
  // Four cases in one folder: en.ini also exists on the user's side, zh.INI has its extension in
  // capitals, en.json is no ini file, and folder.ini is a folder. Only zh.INI is to be copied.
  write_text(l.exe_dir / "locales" / "en.ini", "launcher's en");
  write_text(l.exe_dir / "locales" / "zh.INI", "launcher's zh");
  write_text(l.exe_dir / "locales" / "en.json", "{}");
  fs::create_directories(l.exe_dir / "locales" / "folder.ini");
  write_text(l.play / "locales" / "en.ini", "the user's en");
  write_text(l.play / "zq4_rt.dll", "old runtime");
  // The library is replaced only by a newer one, so the old file gets a time that is clearly
  // earlier than the launcher's copy.
  fs::last_write_time(l.play / "zq4_rt.dll", fs::file_time_type::clock::now() - std::chrono::hours(1));
  write_text(l.exe_dir / "runtime" / "zq4_rt.dll", "new runtime");
  l.play_to_end();
  EXPECT_EQ(read_text(l.play / "locales" / "en.ini"), "the user's en");
  EXPECT_EQ(read_text(l.play / "locales" / "zh.INI"), "launcher's zh");
  EXPECT_FALSE(fs::exists(l.play / "locales" / "en.json"));
  EXPECT_FALSE(fs::exists(l.play / "locales" / "folder.ini"));
  EXPECT_EQ(read_text(l.play / "zq4_rt.dll"), "new runtime");
}

}  // namespace
}  // namespace tavo
