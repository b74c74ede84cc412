// Installs that are killed half-way: another process installs a mod and is killed at many points
// of its copy. The mods list never shows a half mod, what a kill leaves is swept by the next
// list, and the next install is not refused.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "mods/mod_install.hpp"
#include "mods_fixture.hpp"
#include "platform/children.hpp"

namespace tavo::mods::testing {
namespace {

constexpr int kFiles = 240;

struct InstallKills : ModCommands {
  fs::path source = dir / "pick" / "Big";

  InstallKills() {
    write_text(source / "mod.json", R"({"name":"Big"})");
    for (int i = 0; i < kFiles; ++i)
      write_text(source / "romfs" / ("set" + std::to_string(i % 12)) / ("part" + std::to_string(i) + ".bin"),
                 std::string(16 << 10, static_cast<char>('a' + i % 26)));
  }

  // An install made by another process, killed `after` it began (never, when none).
  void install_in_child(std::optional<std::chrono::microseconds> after) {
    platform::ProcessSpec spec;
    spec.program = tavo::testing::test_child();
    spec.args = {"install", platform::path_text(exe), platform::path_text(dir / "settings" / "launcher.json"),
                 platform::path_text(source)};
    spec.out = platform::Stdio::pipe;
    auto child = platform::start_process(spec);
    ASSERT_TRUE(child) << child.error();
    ASSERT_EQ(tavo::testing::read_line(*child), "installing");
    if (after) {
      std::this_thread::sleep_for(*after);
      platform::kill_process_tree(child->id());
    }
    child->wait();
  }

  // Big, when listed, holds every file of the source, byte for byte; nothing else is listed.
  bool listed_whole(const std::string& when) {
    const Json list = listed("list_mods");
    bool big = false;
    for (const Json& e : list["mods"]) {
      EXPECT_EQ(e["folder"], "Big") << when << ": a temporary copy is listed";
      if (e["folder"] != "Big") continue;
      big = true;
      EXPECT_TRUE(e["meta"].is_object() && e["meta"]["name"] == "Big") << when << ": mod.json not there yet";
    }
    if (!big) return false;
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(source)) {
      if (!e.is_regular_file()) continue;
      ++files;
      EXPECT_EQ(read_text(mod("Big") / e.path().lexically_relative(source)), read_text(e.path())) << when;
    }
    size_t copied = 0;
    for (const auto& e : fs::recursive_directory_iterator(mod("Big"))) copied += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(copied, files) << when;
    return true;
  }
};

TEST_F(InstallKills, AnInstallKilledAtAnyPointIsEitherWholeOrNotListed) {
  // How long one whole install takes here and now; the kills are spread over a little more.
  const auto began = std::chrono::steady_clock::now();
  install_in_child(std::nullopt);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  ASSERT_TRUE(listed_whole("after a whole install"));

  std::mt19937 random(20240611);
  constexpr int kKills = 30;
  for (int kill = 0; kill < kKills; ++kill) {
    fs::remove_all(mod("Big"));
    const auto after = std::chrono::microseconds(random() % (whole.count() * 5 / 4 + 1));
    install_in_child(after);
    const std::string when = "a kill after " + std::to_string(after.count()) + " us";
    listed_whole(when);
    // The list swept what the kill left: only the mod itself, when it was whole.
    for (const auto& e : fs::directory_iterator(mods()))
      EXPECT_EQ(e.path().filename(), "Big") << when << ": left behind";
  }

  // The next install is refused only when the mod is there, whole.
  fs::remove_all(mod("Big"));
  EXPECT_TRUE(listed("install_mod_folder", {{"sourcePath", source.string()}}).is_object());
  EXPECT_TRUE(listed_whole("after the next install"));
}

}  // namespace
}  // namespace tavo::mods::testing
