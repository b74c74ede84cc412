/*
 * Sends mod commands by name through the dispatcher and compares the success flag and the reply
 * text: JSON when a command succeeds, an error sentence when it fails. They run on a launcher laid
 * out in a temporary folder, with a callback that records paths in place of a file manager. Disk
 * and play state persist between the calls of a test, so it can change either and check the next
 * reply.
 */
#include "mods/mod_commands.hpp"

#include <gtest/gtest.h>

#include "mods_fixture.hpp"

namespace tavo::mods::testing {
namespace {

TEST_F(ModCommands, OpenModsDirCreatesTheFolderFirst) {
  EXPECT_EQ(call("open_mods_dir"), std::make_pair(true, std::string("null")));
  EXPECT_TRUE(fs::is_directory(mods()));
  EXPECT_EQ(opened, std::vector<fs::path>{mods()});
}

TEST_F(ModCommands, OpenModFolder) {
  fs::create_directories(mod("A"));
  EXPECT_EQ(call("open_mod_folder", {{"name", "A"}}), std::make_pair(true, std::string("null")));
  EXPECT_EQ(opened, std::vector<fs::path>{mod("A")});
  EXPECT_EQ(call("open_mod_folder", {{"name", "B"}}).second, "Mod folder 'B' does not exist.");
  // B above is well formed but absent; these names fail on their form alone: empty, blank, a
  // leading dot, either separator, a colon.
  for (const char* bad : {"", "  ", "..", ".git", "a/b", "a\\b", "c:x"})
    EXPECT_EQ(call("open_mod_folder", {{"name", bad}}).second, "Invalid mod folder name.") << bad;
  EXPECT_EQ(call("open_mod_folder").second,
            "invalid args `name` for command `open_mod_folder`: command open_mod_folder missing required key name");
}

TEST_F(ModCommands, ABadNameIsRefusedBeforeTheSettingsAreRead) {
  fs::remove(exe / "tools" / "python" / "python.exe");  // no longer a package, and no checkout
  EXPECT_EQ(call("open_mod_folder", {{"name", ".."}}).second, "Invalid mod folder name.");
  // A was never created, yet the reply is the settings error: the name is checked first, then the
  // settings, and the folder's existence last.
  EXPECT_EQ(call("open_mod_folder", {{"name", "A"}}).second, kRepoNotFound);
  EXPECT_EQ(call("list_mods").second, kRepoNotFound);
}

TEST_F(ModCommands, ListAndSaveAnswerTheList) {
  fs::create_directories(mod("B"));
  fs::create_directories(mod("A"));
  auto [ok, body] = call("list_mods");
  ASSERT_TRUE(ok) << body;
  Json list = Json::parse(body);
  EXPECT_EQ(list["mods"][0]["folder"], "A");
  EXPECT_EQ(list["game_running"], false);

  {
    // The commands read the app's own PlayState, not the fixture's `state` member. The block drops
    // the mutex before the next dispatch.
    auto play = app.state<PlayState>();
    std::lock_guard lock(play->mutex);
    play->status.state = "running";
  }
  std::tie(ok, body) = call("save_mods_state", {{"input", {{"order", {"B", "A"}}}}});
  ASSERT_TRUE(ok) << body;
  list = Json::parse(body);
  EXPECT_EQ(list["mods"][0]["folder"], "B");
  EXPECT_EQ(list["game_running"], true);  // a running game refuses nothing

  EXPECT_EQ(call("save_mods_state", {{"input", 3}}).second,
            "invalid args `input` for command `save_mods_state`: invalid type: integer `3`, expected struct "
            "SaveModsStateInput");
  EXPECT_EQ(call("install_mod_folder").second,
            "invalid args `sourcePath` for command `install_mod_folder`: command install_mod_folder missing required "
            "key sourcePath");
}

TEST_F(ModCommands, InstallAnswersTheNewList) {
  write_text(dir / "pick" / "New" / "romfs" / "a.bin", "a");
  auto [ok, body] = call("install_mod_folder", {{"sourcePath", (dir / "pick" / "New").string()}});
  ASSERT_TRUE(ok) << body;
  EXPECT_EQ(Json::parse(body)["mods"][0]["folder"], "New");
}

TEST_F(ModCommands, TheProductTableHasTheFiveCommands) {
  // This table comes from build_command_table, not from the fixture's registration, so a command
  // left out of it shows up here.
  const CommandTable product = build_command_table();
  for (const char* name : {"open_mods_dir", "list_mods", "save_mods_state", "open_mod_folder", "install_mod_folder"})
    EXPECT_NE(product.find(name), nullptr) << name;
}

}  // namespace
}  // namespace tavo::mods::testing
