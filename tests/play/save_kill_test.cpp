// Save backups that are killed half-way, and saves changed by another launcher at the same
// time: a backup is listed only when it is whole, what a kill leaves is removed by the next
// backup, and one launcher at a time changes the saves of a play folder.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "main/dispatcher.hpp"
#include "main/startup.hpp"
#include "platform/children.hpp"
#include "play/save_backups.hpp"
#include "play/save_files.hpp"
#include "play/saves.hpp"
#include "support/fake_shell.hpp"
#include "support/layouts.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::read_line;
using testing::read_text;
using testing::write_text;

constexpr int kSaveFiles = 160;

// A release package whose play folder is its own folder, called through the save commands.
class SaveKills : public testing::WithTempDir {
 protected:
  void SetUp() override {
    testing::make_release_package(exe());
    register_managed_states(app_);
    app_.attach_shell(&shell_);
    register_save_commands(
        table_, [this] { return Site::at(Install::at(exe()), dir() / "settings" / "launcher.json"); },
        [](const fs::path&) -> Status { return {}; });
    for (int i = 0; i < kSaveFiles; ++i)
      write_text(save() / "account" / "user1" / ("slot" + std::to_string(i % 8)) / ("part" + std::to_string(i) + ".sav"),
                 std::string(8 << 10, static_cast<char>('a' + i % 26)));
  }

  fs::path exe() const { return dir() / "TAVO"; }
  fs::path save() const { return exe() / "save"; }
  fs::path backups() const { return exe() / "save-backups"; }

  std::pair<bool, std::string> call(const std::string& name, const Json& args = Json::object()) {
    std::promise<std::pair<bool, std::string>> answer;
    auto future = answer.get_future();
    EXPECT_TRUE(dispatch_command(app_, table_, name, CallArgs::parse(compact(args)),
                                 shell::Reply{[&](bool ok, std::string body) {
                                   answer.set_value({ok, std::move(body)});
                                 }}));
    return future.get();
  }

  // A backup made by another process, killed `after` it began copying (never, when none).
  void backup_in_child(std::optional<std::chrono::microseconds> after) {
    platform::ProcessSpec spec;
    spec.program = testing::test_child();
    spec.args = {"backup", platform::path_text(save()), platform::path_text(exe())};
    spec.out = platform::Stdio::pipe;
    auto child = platform::start_process(spec);
    ASSERT_TRUE(child) << child.error();
    ASSERT_EQ(read_line(*child), "copying");
    if (after) {
      std::this_thread::sleep_for(*after);
      platform::kill_process_tree(child->id());
    }
    child->wait();
  }

  // Every backup the overview lists holds every save file, byte for byte (each looked at once).
  void expect_listed_backups_whole(const char* when) {
    for (const SaveBackup& backup : list_save_backups(backups())) {
      if (!checked_.insert(backup.id).second) continue;
      EXPECT_EQ(backup.files, uint64_t{kSaveFiles}) << when << ": " << backup.id;
      for (const SaveFile& file : list_save_files(backups() / backup.id))
        EXPECT_EQ(read_text(backups() / backup.id / file.rel), read_text(save() / file.rel)) << when;
    }
  }

  App app_;
  testing::FakeShell shell_;
  CommandTable table_;
  std::set<std::string> checked_;
};

TEST_F(SaveKills, ABackupKilledAtAnyPointIsEitherWholeOrNotListedAndTheNextBackupClearsIt) {
  // How long one whole backup takes here and now; the kills are spread over a little more.
  const auto began = std::chrono::steady_clock::now();
  backup_in_child(std::nullopt);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  ASSERT_EQ(list_save_backups(backups()).size(), 1u);
  expect_listed_backups_whole("after a whole backup");

  std::mt19937 random(20240601);
  constexpr int kKills = 30;
  for (int kill = 0; kill < kKills; ++kill) {
    const auto after = std::chrono::microseconds(random() % (whole.count() * 5 / 4 + 1));
    backup_in_child(after);
    expect_listed_backups_whole(("a kill after " + std::to_string(after.count()) + " us").c_str());
  }

  // The next backup of the launcher removes what the kills left, and lists only whole backups.
  auto made = call("backup_saves");
  ASSERT_TRUE(made.first) << made.second;
  expect_listed_backups_whole("after the next backup");
  for (const auto& entry : fs::directory_iterator(backups())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(is_backup_name(name)) << "left behind: " << name;
  }
  auto overview = call("saves_overview");
  ASSERT_TRUE(overview.first);
  EXPECT_EQ(Json::parse(overview.second)["backups"].size(), list_save_backups(backups()).size());
}

TEST_F(SaveKills, SavesChangedByAnotherLauncherAreRefusedUntilThatProcessEnds) {
  auto first = call("backup_saves");
  ASSERT_TRUE(first.first) << first.second;
  const std::string id = Json::parse(first.second).get<std::string>();
  testing::LockHolder other(exe() / "work" / "saves.lock");
  ASSERT_EQ(other.answer(), "locked");
  const std::string refusal = "Another launcher window is working on the saves of the game in " +
                              platform::path_text(exe()) + ". Wait until it has finished.";
  for (auto [name, args] : {std::pair{"backup_saves", Json::object()}, std::pair{"restore_saves", Json{{"id", id}}},
                            std::pair{"delete_save_backup", Json{{"id", id}}}})
    EXPECT_EQ(call(name, args), std::make_pair(false, refusal)) << name;
  EXPECT_EQ(list_save_backups(backups()).size(), 1u);
  other.end();
  auto restored = call("restore_saves", Json{{"id", id}});
  EXPECT_TRUE(restored.first) << restored.second;
}

}  // namespace
}  // namespace tavo
