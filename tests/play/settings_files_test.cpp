// The settings files written as one set by another launcher process that is killed between two
// renames of its set (held there by the test child's rename): while it is alive, a read here
// leaves its set alone; once it is gone, the next read puts the set back whole, and nothing of the
// write is left behind.
#include "play/settings_files.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "mods/mods_fixture.hpp"
#include "platform/children.hpp"
#include "play/runtime_settings.hpp"

namespace tavo::mods::testing {
namespace {

// Every file below the play folder with its content, but the lock file, which stays.
std::map<std::string, std::string> files_below(const fs::path& play) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(play)) {
    if (!entry.is_regular_file() || entry.path() == settings_lock_file(play)) continue;
    out[entry.path().lexically_relative(play).generic_string()] = read_text(entry.path());
  }
  return out;
}

struct KilledWrite : ModCommands {
  platform::Process writer;
  bool writer_ended = false;

  ~KilledWrite() override { end_writer(); }

  // Another launcher's write (the test child's `mode`), once it holds at its second rename.
  void start_held(const std::string& mode, const Json& argument) {
    platform::ProcessSpec spec;
    spec.program = tavo::testing::test_child();
    spec.args = {mode, platform::path_text(exe), platform::path_text(dir / "settings" / "launcher.json"),
                 compact(argument)};
    spec.out = platform::Stdio::pipe;
    auto child = platform::start_process(spec);
    ASSERT_TRUE(child) << child.error();
    writer = std::move(*child);
    ASSERT_EQ(tavo::testing::read_line(writer), "renaming");
  }
  // As a crash would, and waits until it has gone.
  void end_writer() {
    if (writer.id() == 0 || writer_ended) return;
    writer_ended = true;
    platform::kill_process_tree(writer.id());
    writer.wait();
  }
  bool journal_there() const { return tavo::testing::present(settings_journal(play()).file); }
};

Json edit(const char* file, const char* section, const char* key, const char* value) {
  return Json{{"file", file}, {"section", section}, {"key", key}, {"value", value}};
}

TEST_F(KilledWrite, SettingsCutShortBetweenTheirRenamesArePutBackWholeByTheNextRead) {
  write_text(play() / "drav.ini", "[zq4]\nfps = 60\n");
  write_text(play() / "controls.ini", "[pad]\na = 1\n");
  const auto before = files_below(play());
  start_held("write-settings", Json::array({edit("game", "zq4", "fps", "30"), edit("controls", "pad", "a", "2")}));
  EXPECT_EQ(read_text(play() / "drav.ini"), "[zq4]\nfps = 30\n");
  EXPECT_EQ(read_text(play() / "controls.ini"), "[pad]\na = 1\n");
  ASSERT_TRUE(journal_there());

  auto live = read_settings(site());
  ASSERT_TRUE(live) << live.error();
  EXPECT_EQ(live->at("game")["zq4.fps"], "30") << "a live writer's set is left alone";
  EXPECT_TRUE(journal_there());

  end_writer();
  auto after = read_settings(site());
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->at("game")["zq4.fps"], "60");
  EXPECT_EQ(after->at("controls")["pad.a"], "1");
  EXPECT_EQ(files_below(play()), before) << "no journal, copy or temporary is left";
}

TEST_F(KilledWrite, AModSaveCutShortBetweenItsRenamesIsPutBackWholeByTheNextList) {
  fs::create_directories(mod("A"));
  fs::create_directories(mod("B"));
  ASSERT_TRUE(call("save_mods_state", {{"input", {{"order", {"B", "A"}}, {"cheats_enabled", {{"A", {"Old"}}}}}}}).first);
  const auto before = files_below(play());
  start_held("save-mods", Json{{"order", {"A", "B"}},
                               {"disabled", {"B"}},
                               {"choices", {{"A", {{"t", "x"}}}}},
                               {"cheats_enabled", {{"B", {"New"}}}}});
  // The choices are replaced, the cheats, the layers and drav.ini not yet.
  EXPECT_NE(read_text(mods() / ".mod_choices.json"), before.at("mods/.mod_choices.json"));
  EXPECT_EQ(read_text(mods() / ".cheats_enabled.tsv"), before.at("mods/.cheats_enabled.tsv"));
  ASSERT_TRUE(journal_there());
  listed("list_mods");
  EXPECT_TRUE(journal_there()) << "a live writer's set is left alone";

  end_writer();
  const Json list = listed("list_mods");
  ASSERT_EQ(list["mods"].size(), 2u);
  EXPECT_EQ(list["mods"][0]["folder"], "B");
  EXPECT_EQ(files_below(play()), before) << "no journal, copy or temporary is left";
}

}  // namespace
}  // namespace tavo::mods::testing
