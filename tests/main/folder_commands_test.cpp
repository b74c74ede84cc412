/*
 * Tests the commands behind the launcher's folders: the overview, the snapshot of the game and
 * unpack folders, choosing a folder, opening the play folder or a log in it, and the start page.
 * Each Launcher lays out a release package or a checkout in its own temporary folder. Its site()
 * is built afresh on every call, so a Config written with store() is what the next command reads.
 * Opening goes through an Opener passed in, so the tests can record paths instead of showing
 * anything. The last tests look at the command table itself.
 */
#include "main/folder_commands.hpp"

#include <gtest/gtest.h>

#include "main/dispatcher.hpp"
#include "main/guards.hpp"
#include "main/system_helpers.hpp"
#include "main/startup.hpp"
#include "play/play_state.hpp"
#include "setup/setup_state.hpp"
#include "support/layouts.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::make_checkout;
using testing::make_release_package;
using testing::TempDir;
using testing::write_text;

// One launcher, laid out as a release package or a checkout, with its own settings file.
struct Launcher {
  TempDir dir;
  App app;
  fs::path exe;
  fs::path repo;

  // In a release package the executable's folder and the repository are one folder; in a checkout
  // the launcher sits two levels down, in launcher/build, and the repository has to be found from
  // there. The managed states are registered first because set_folder is given this App and the
  // busy test fetches its states.
  explicit Launcher(bool release) {
    register_managed_states(app);
    if (release) {
      exe = repo = dir / "TAVO";
      make_release_package(exe);
    } else {
      repo = dir / "checkout";
      make_checkout(repo);
      exe = repo / "launcher" / "build";
      fs::create_directories(exe);
    }
  }
  // The settings file is not created here, so until store() or a command writes it, a test starts
  // with no settings file at all.
  Site site() const { return Site::at(Install::at(exe), dir / "settings" / "launcher.json"); }
  Config config() const { return site().load_config(); }
  // A failed ASSERT in a helper returns from the helper only, so the test that called it is marked
  // failed but runs on.
  void store(const Config& config) const { ASSERT_TRUE(site().store_config(config)); }
};

TEST(Overview, ReleasePackageBuilt) {
  Launcher l(true);
  write_text(l.exe / "tavo.exe", "");
  const std::string folder = display_path(l.exe);
  // Comparing the compact text checks the order of the members as well as their values.
  EXPECT_EQ(compact(get_overview(l.site())),
            compact(Json{{"repo_dir", folder},
                         {"repo_ok", true},
                         {"game_dir", folder},
                         {"exe", folder + "/tavo.exe"},
                         {"exe_exists", true}}));
}

TEST(Overview, CheckoutWithAChosenPlayFolder) {
  Launcher l(false);
  Config config;
  config.game_dir = (l.dir / "games").string();
  l.store(config);
  Json overview = get_overview(l.site());
  EXPECT_EQ(overview["repo_dir"], display_path(l.repo));
  EXPECT_EQ(overview["game_dir"], display_path(l.dir / "games"));
  // In a checkout the executable is looked for in the repository's build folder, so choosing
  // another play folder does not move it.
  EXPECT_EQ(overview["exe"], display_path(repo_game_exe_path(l.repo)));
  EXPECT_EQ(overview["exe_exists"], false);
  // A folder named like the executable is not the game.
  fs::create_directories(l.repo / "tavo/build/200/boot-mirel/tavo.exe");
  EXPECT_EQ(get_overview(l.site())["exe_exists"], false);
}

TEST(Overview, RepositoryNotFoundKeepsTheStoredText) {
  Launcher l(false);
  Config config;
  // The leading blank must come back as well: the stored text is shown as it stands, neither
  // trimmed nor given forward slashes, while every path derived from the repository is empty.
  config.repo_dir = " C:\\no\\markers\\here";
  l.store(config);
  EXPECT_EQ(compact(get_overview(l.site())),
            compact(Json{{"repo_dir", " C:\\no\\markers\\here"},
                         {"repo_ok", false},
                         {"game_dir", ""},
                         {"exe", ""},
                         {"exe_exists", false}}));
}

TEST(Folders, NeedsUntilBuiltAndUnpacked) {
  Launcher l(true);
  auto before = folders_snapshot(l.site());
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ((*before)["game"]["path"], display_path(l.exe));
  EXPECT_EQ((*before)["game"]["is_default"], true);
  EXPECT_TRUE((*before)["game"]["free"].is_number_unsigned());
  EXPECT_EQ((*before)["game"]["need"], kBuildSpace);
  EXPECT_EQ((*before)["unpack"]["path"], display_path(l.exe / "nup_dump"));
  // Not made yet: measured at its nearest existing ancestor, and still not created.
  EXPECT_TRUE((*before)["unpack"]["free"].is_number_unsigned());
  EXPECT_FALSE(fs::exists(l.exe / "nup_dump"));
  // 40 GB in bytes: 40 * 1073741824 = 42949672960.
  EXPECT_EQ((*before)["unpack"]["need"], 42949672960ull);
  EXPECT_EQ((*before)["built"], false);

  write_text(l.exe / "tavo.exe", "");
  // Each need drops to 0 by its own file: tavo.exe for the game, the .nup_done marker for the
  // unpack folder.
  write_text(l.exe / "nup_dump" / ".nup_done", "");
  auto after = folders_snapshot(l.site());
  EXPECT_EQ((*after)["game"]["need"], 0);
  EXPECT_EQ((*after)["unpack"]["need"], 0);
  EXPECT_EQ((*after)["built"], true);
  // Key order is part of the answer.
  auto keys = [](const Json& object) {
    std::string out;
    for (const auto& [key, _] : object.items()) out += key + " ";
    return out;
  };
  // A Json that sorted its keys would give "built game unpack " here, so this also holds the type
  // to insertion order.
  EXPECT_EQ(keys(*after), "game unpack built ");
  EXPECT_EQ(keys((*after)["unpack"]), "path is_default free need ");
}

TEST(Folders, RepositoryErrorEndsTheSnapshot) {
  Launcher l(false);
  Config config;
  // This folder is never made, so nothing in it can mark it as a repository, and the whole
  // snapshot fails instead of returning part of an answer.
  config.repo_dir = (l.dir / "elsewhere").string();
  l.store(config);
  auto snapshot = folders_snapshot(l.site());
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error(), kRepoNotFound);
}

TEST(SetFolder, ChecksInOrderAndStoresTheTrimmedPath) {
  Launcher l(false);
  const std::string games = (l.dir / "games").string();
  const std::string root = l.dir.path().root_path().string();
  struct Case {
    const char* which;
    std::string path;
    const char* error;  // null: stored
  };
  // Some rows would fail two checks, and the text shows which comes first: "nonsense" with a
  // relative path is told about the path, not the name. Folder names are case-sensitive, so "Game"
  // is unknown even with a good or an empty path. A drive root is refused for the game but stored
  // for the unpack folder.
  const Case cases[] = {
      {"game", "relative/folder", "Choose a full folder path."},
      {"unpack", "relative", "Choose a full folder path."},
      {"nonsense", "relative", "Choose a full folder path."},
      {"game", root, "Choose a folder, not the root of a drive (for example D:/Games/TAVO)."},
      {"Game", games, "unknown folder"},
      {"Game", "", "unknown folder"},
      {"unpack", root, nullptr},
      {"game", "  " + games + "  ", nullptr},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, so that a refusal is compared with what the cases before it left
    // stored.
    Config before = l.config();
    auto result = set_folder(l.app, l.site(), c.which, c.path);
    if (c.error) {
      ASSERT_FALSE(result) << c.which << " " << c.path;
      EXPECT_EQ(result.error(), c.error);
      EXPECT_EQ(l.config(), before);
    } else {
      ASSERT_TRUE(result) << result.error();
    }
  }
  // The last two cases are the ones stored. The game path has lost its blanks, and the unpack root
  // is kept as given.
  EXPECT_EQ(l.config().game_dir, games);
  EXPECT_EQ(l.config().unpack_dir, root);
  auto shown = folders_snapshot(l.site());
  EXPECT_EQ((*shown)["game"]["path"], display_path(l.dir / "games"));
  EXPECT_EQ((*shown)["game"]["is_default"], false);
  // The root stays in the settings, but the folder in use is tavo-nup below it, so unpacking does
  // not spill over the top of a drive.
  EXPECT_EQ((*shown)["unpack"]["path"], display_path(l.dir.path().root_path() / "tavo-nup"));

  // White space only resets to the default.
  auto reset = set_folder(l.app, l.site(), "game", "   ");
  // The reset stores an empty string, not the default path, so the default is worked out again on
  // each read.
  ASSERT_TRUE(reset);
  EXPECT_EQ((*reset)["game"]["is_default"], true);
  EXPECT_EQ((*reset)["game"]["path"], display_path(l.repo / "work" / "play"));
  EXPECT_EQ(l.config().game_dir, "");
  EXPECT_FALSE(fs::exists(l.repo / "work" / "play"));  // nothing is created
}

TEST(SetFolder, RefusedWhileTheGameOrABuildRuns) {
  Launcher l(true);
  // With both running, the game's refusal is the one given.
  l.app.state<PlayState>()->status.state = "running";
  l.app.state<setup::Shared>()->status.state = "running";
  auto refused = set_folder(l.app, l.site(), "game", (l.dir / "x").string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Close the game first.");
  l.app.state<PlayState>()->status.state = "exited";
  // The path is relative too, yet the build is what gets reported: the busy check comes before any
  // check of the path.
  EXPECT_EQ(set_folder(l.app, l.site(), "game", "relative").error(), "Wait until the build has finished.");
  // Neither refusal got as far as writing settings, as the file was never created.
  EXPECT_FALSE(fs::exists(l.dir / "settings" / "launcher.json"));
}

TEST(OpenGameFiles, OnlyTheFourNamesThatExist) {
  Launcher l(true);
  std::vector<fs::path> opened;
  Opener record = [&](const fs::path& path) -> Status {
    opened.push_back(path);
    return {};
  };
  // Names are matched exactly, so another case or a path that leads to the same file is refused.
  // None of these files exists, and the answer still differs from the one for a missing file, so
  // the name is checked first.
  for (const char* name : {"PYLK.LOG", "pylk.txt", "../pylk.log", "drav.ini", ""})
    EXPECT_EQ(open_game_file(l.site(), name, record).error(), "That file cannot be opened from here.") << name;
  EXPECT_EQ(open_game_file(l.site(), "pylk.log", record).error(), "pylk.log does not exist.");
  fs::create_directories(l.exe / "pylk_crash.txt");  // a folder of that name is not the file
  EXPECT_EQ(open_game_file(l.site(), "pylk_crash.txt", record).error(), "pylk_crash.txt does not exist.");
  for (const char* name : {"pylk_crash.txt", "pylk_freeze.txt", "pylk_fatal.txt", "pylk.log"}) {
    // Clears the folder made above in the place of pylk_crash.txt, which would otherwise keep the
    // file from being written.
    fs::remove_all(l.exe / name);
    write_text(l.exe / name, "x");
    EXPECT_TRUE(open_game_file(l.site(), name, record)) << name;
  }
  // Four openings for four good names: the refused and missing ones before them never reached the
  // opener.
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened.back(), l.exe / "pylk.log");
  // The opener's own error is handed back unchanged.
  Opener broken = [](const fs::path&) -> Status { return fail("Could not open it: no"); };
  EXPECT_EQ(open_game_file(l.site(), "pylk.log", broken).error(), "Could not open it: no");
}

TEST(OpenGameFiles, PlayFolderIsCreatedFirst) {
  Launcher l(false);
  std::vector<fs::path> opened;
  Opener record = [&](const fs::path& path) -> Status {
    opened.push_back(path);
    return {};
  };
  ASSERT_TRUE(open_game_dir(l.site(), record));
  EXPECT_TRUE(fs::is_directory(l.repo / "work" / "play"));
  EXPECT_EQ(opened, std::vector<fs::path>{l.repo / "work" / "play"});

  // A file in the way: the system's text alone.
  Config config;
  write_text(l.dir / "blocker", "");
  // The play folder would lie below a plain file, so creating it must fail.
  config.game_dir = (l.dir / "blocker" / "play").string();
  l.store(config);
  auto blocked = open_game_dir(l.site(), record);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().find("cannot"), std::string::npos) << blocked.error();
  EXPECT_NE(blocked.error().find("(os error"), std::string::npos) << blocked.error();

  // The blocked game_dir is still set, so the repository error shows that the repository is looked
  // up before the play folder is created.
  config.repo_dir = (l.dir / "none").string();
  l.store(config);
  EXPECT_EQ(open_game_dir(l.site(), record).error(), kRepoNotFound);
  EXPECT_EQ(open_game_file(l.site(), "pylk.log", record).error(), kRepoNotFound);
}

TEST(StartPage, TheVariableAsSetOrEmpty) {
  EXPECT_EQ(start_page_from(std::nullopt), "");
  EXPECT_EQ(start_page_from(std::string("wizard/options ")), "wizard/options ");
  // The byte FF cannot occur in UTF-8, so such a value counts as not set; the trailing blank in
  // the case above is kept.
  EXPECT_EQ(start_page_from(std::string("bad\xFF")), "");
}

TEST(FolderCommands, AreInTheTable) {
  CommandTable table = build_command_table();
  for (const char* name : {"get_overview", "get_folders", "set_folder", "start_page", "open_game_file",
                           "open_game_dir", "list_locales", "read_locale", "pick_folder", "pick_nup", "pick_file"})
    EXPECT_NE(table.find(name), nullptr) << name;
}

// The opener is given a few seconds to fail; every command that opens something waits for it
// on the async runtime, never on the UI thread.
TEST(FolderCommands, EveryOpenCommandRunsAsATask) {
  // The names come from the table, so a new command beginning with "open_" makes the list below
  // differ until it is added there, in the order names() gives.
  CommandTable table = build_command_table();
  std::vector<std::string> opens;
  for (const auto& name : table.names())
    if (name.starts_with("open_")) opens.push_back(name);
  EXPECT_EQ(opens, (std::vector<std::string>{"open_backups_dir", "open_game_dir", "open_game_file", "open_mod_folder",
                                             "open_mods_dir", "open_reports_dir", "open_saves_dir", "open_setup_log"}));
  for (const auto& name : opens) EXPECT_EQ(table.find(name)->runs, Runs::task) << name;
}

}  // namespace
}  // namespace tavo
