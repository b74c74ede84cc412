/*
 * Runs the import_nup command from end to end: each test writes a package to disk, sends its path
 * through the command table, waits for the reply, and checks the answer, the unpacked files and
 * the events recorded by the fake shell. The fixture points XDG_CONFIG_HOME into a temporary
 * folder before it stores a configuration, so both the tests and the command work on settings of
 * their own. Busy states are produced by writing the shared play and setup states directly, under
 * the mutexes that guard them. The tests are compiled only where setenv exists, that is, not on
 * Windows.
 */
#include "nup/nup_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "main/dispatcher.hpp"
#include "main/startup.hpp"
#include "nup/nup_writer.hpp"
#include "play/play_state.hpp"
#include "setup/dump_scan.hpp"
#include "setup/setup_state.hpp"
#include "shell/manifest.hpp"
#include "support/dump_writer.hpp"
#include "support/fake_shell.hpp"
#include "support/layouts.hpp"
#include "support/temp_dir.hpp"

namespace tavo::nup {
namespace {

#ifndef _WIN32
using tavo::testing::TempDir;

// A launcher in a checkout whose settings live in a temporary configuration folder, called
// through the real command table.
class ImportNup : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // An empty optional records that the variable was unset, which differs from set but empty;
    // TearDown needs the difference to choose between setenv and unsetenv.
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", (dir_ / "roaming").c_str(), 1);
    tavo::testing::make_checkout(repo_);
    tavo::testing::write_supported_builds(repo_);
    Config config;
    config.repo_dir = repo_.string();
    config.unpack_dir = (dir_ / "unpack").string();
    ASSERT_TRUE(store_config(config));
    register_managed_states(app_);
    app_.attach_shell(&shell_);
    table_ = build_command_table();
  }
  void TearDown() override {
    // The runtime is joined before the environment changes back, because setenv must not run while
    // another thread may be reading the environment.
    app_.join_runtime();
    if (saved_)
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }

  // Turns the asynchronous command into a blocking call that returns the success flag and the
  // reply body. A refused dispatch is reported by the EXPECT_TRUE.
  std::pair<bool, std::string> call(const std::string& path) {
    // The shared pointer keeps the lambda copyable, which a std::promise captured by move would
    // not be.
    auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto answer = promise->get_future();
    EXPECT_TRUE(dispatch_command(app_, table_, "import_nup",
                                 CallArgs::parse(compact(Json{{"path", path}})),
                                 shell::Reply{[promise](bool ok, std::string body) {
                                   promise->set_value({ok, std::move(body)});
                                 }}));
    // Blocks until the reply runs. The local pointer keeps the promise alive, so a command that
    // never replies hangs here instead of ending with a broken promise.
    return answer.get();
  }

  // A base game whose modules carry the supported build, with romfs files large enough for a
  // progress event each.
  void write_package() {
    // NupWriter only opens the file and throws if that fails, so the parent folder has to exist
    // first.
    fs::create_directories(package_.parent_path());
    testing::NupWriter w(package_);
    uint32_t root = w.folder("base");
    uint32_t exefs = w.nested(root, "exefs");
    uint32_t romfs = w.nested(root, "romfs");
    for (const auto& module : tavo::testing::dump_modules())
      w.file(exefs, module, tavo::testing::module_bytes(tavo::testing::kSupportedBuildId),
             testing::Store::zstd);
    // Eight files of 512 KiB make 4 MiB, so each is roughly an eighth of the total and well above
    // the hundredth at which progress is reported.
    for (int i = 0; i < 8; ++i)
      w.generated(romfs, "data" + std::to_string(i) + ".arc", 512 << 10, testing::Store::zstd,
                  [](char* data, size_t size, uint64_t offset) {
                    for (size_t k = 0; k < size; ++k)
                      data[k] = static_cast<char>((offset + k) % 251);
                  });
    w.content(Kind::base, 0x0100ABCD00000000, 0, root, exefs, romfs);
    w.finish();
  }

  std::vector<Json> progress() const {
    std::vector<Json> out;
    for (const auto& [name, payload] : shell_.events())
      if (name == "nup-progress") out.push_back(payload);
    return out;
  }

  void set_game(const std::string& state) {
    auto play = app_.state<PlayState>();
    std::lock_guard lock(play->mutex);
    play->status.state = state;
  }
  // The test thread and the runtime share this state, hence the lock; setup guards its status with
  // a mutex named differently from the one in PlayState.
  void set_setup(const std::string& state) {
    auto setup = app_.state<setup::Shared>();
    std::lock_guard lock(setup->status_mutex);
    setup->status.state = state;
  }

  // The order of these members matters: the paths below are built from dir_, and shell_ comes
  // before app_ so that it is destroyed after the app that was given its address.
  TempDir dir_;
  fs::path repo_ = dir_ / "checkout";
  fs::path package_ = dir_ / "downloads" / "game.nup";
  fs::path unpacked_ = dir_ / "unpack" / "tavo-nup";
  std::optional<std::string> saved_;
  tavo::testing::FakeShell shell_;
  App app_;
  CommandTable table_;
};

TEST_F(ImportNup, UnpacksOnTheRuntimeWithProgressAndAnswersTheFolder) {
  EXPECT_EQ(table_.find("import_nup")->runs, Runs::task);
  write_package();
  // The blanks and the tab around the path must be trimmed by the command, or the package would
  // not be found.
  auto [ok, body] = call("  " + package_.string() + "\t");
  ASSERT_TRUE(ok) << body;
  EXPECT_EQ(body, compact(Json(unpacked_.string())));

  auto events = progress();
  ASSERT_GE(events.size(), 3u);
  const uint64_t total = events.back()["total"];
  EXPECT_EQ(events.back()["done"], total);
  EXPECT_EQ(events.back()["file"], "");
  // Walks the first three keys in the order the Json object holds them, so a payload with its keys
  // in another order fails.
  EXPECT_EQ(std::vector<std::string>({"done", "total", "file"}),
            (std::vector<std::string>{events[0].begin().key(), std::next(events[0].begin()).key(),
                                      std::next(events[0].begin(), 2).key()}));
  // The generated files alone give exactly 4 MiB; the modules push the total above it.
  EXPECT_GT(total, uint64_t{4 << 20});
  EXPECT_EQ(events[0]["file"], "data1.arc");  // the first files stay below a hundredth

  // The unpacked folder is a dump the scan accepts, its base root chosen.
  setup::DumpScan scan =
      setup::scan_dump_folder(body.substr(1, body.size() - 2), setup::read_supported_builds(repo_));
  // The scan was given the answer without its first and last character, the quotes of the JSON
  // string. That works only while the path holds nothing JSON would escape.
  ASSERT_TRUE(scan.chosen) << compact(to_json(scan));
  EXPECT_EQ(scan.chosen->kind, "base");

  // The same package again: the marker is found, nothing is unpacked or reported.
  auto again = call(package_.string());
  EXPECT_TRUE(again.first) << again.second;
  EXPECT_EQ(progress().size(), events.size());
}

TEST_F(ImportNup, RefusedWhileSetupRuns) {
  write_package();
  set_setup("running");
  EXPECT_EQ(call(package_.string()),
            std::make_pair(false, std::string("Setup is running. Pause it first.")));
  EXPECT_FALSE(fs::exists(unpacked_));
  // The same package goes through once setup is done, which shows that the state alone caused the
  // refusal.
  set_setup("done");
  EXPECT_TRUE(call(package_.string()).first);
}

TEST_F(ImportNup, BusyGuardKeepsTheFolderWhileTheGameRuns) {
  write_package();
  // An earlier import of another package, which the game may be reading.
  tavo::testing::write_text(unpacked_ / ".nup_done", "00000000000000000000000000000000:1");
  tavo::testing::write_text(unpacked_ / "base" / "romfs" / "in-use.arc", "read by the game");
  set_game("running");
  EXPECT_EQ(call(package_.string()), std::make_pair(false, std::string("Close the game first.")));
  EXPECT_EQ(tavo::testing::read_text(unpacked_ / "base" / "romfs" / "in-use.arc"),
            "read by the game");
  EXPECT_TRUE(progress().empty());
  set_game("exited");
  EXPECT_TRUE(call(package_.string()).first);
  // The planted marker names another package, so the import that is now allowed empties the folder
  // before it unpacks, and the old file disappears.
  EXPECT_FALSE(fs::exists(unpacked_ / "base" / "romfs" / "in-use.arc"));
}

TEST_F(ImportNup, FailuresAreTheCommandsError) {
  // 100 bytes cannot hold even the 128-byte header.
  tavo::testing::write_text(package_, std::string(100, 'x'));
  EXPECT_EQ(call(package_.string()),
            std::make_pair(false, std::string("This file is too small to be a .nup package.")));
  Config config = load_config();
  config.repo_dir = (dir_ / "nowhere").string();
  ASSERT_TRUE(store_config(config));
  // The undersized package is still in place, yet the missing checkout is what gets reported, so
  // the checkout is tested before the package is read.
  EXPECT_EQ(call(package_.string()), std::make_pair(false, std::string(kRepoNotFound)));
}
#endif

}  // namespace
}  // namespace tavo::nup
