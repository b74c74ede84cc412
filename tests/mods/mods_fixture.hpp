#pragma once
// A launcher laid out as a release package in a temporary folder (its play folder is its own
// folder, its mods in mods/), the game's code modules with headers of our choosing, and mods
// written for real.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <future>
#include <utility>
#include <vector>

#include "main/dispatcher.hpp"
#include "main/json.hpp"
#include "main/startup.hpp"
#include "mods/mod_commands.hpp"
#include "mods/mod_files.hpp"
#include "mods/mods_context.hpp"
#include "mods/mods_list.hpp"
#include "play/play_site.hpp"
#include "play/play_state.hpp"
#include "setup/game_files_plan.hpp"
#include "support/fake_shell.hpp"
#include "support/layouts.hpp"
#include "support/links.hpp"
#include "support/temp_dir.hpp"

namespace tavo::mods::testing {

namespace fs = std::filesystem;
using tavo::testing::read_text;
using tavo::testing::TempDir;
using tavo::testing::write_text;

// A 64-digit module id, and the same id as the padded form of a 40-digit supported build.
inline constexpr std::string_view kMainId = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
inline constexpr std::string_view kSdkId = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

// A module header: `magic`, the text segment's memory offset and size, and the 32 bytes of
// `id` (64 hexadecimal digits) at 0x40; `size` bytes in all.
inline std::string module_header(std::string_view id, uint32_t text_offset = 0, uint32_t text_size = 0,
                                 size_t size = 96, std::string_view magic = "NSO0") {
  std::string bytes(std::max<size_t>(size, 96), '\0');
  bytes.replace(0, magic.size(), magic);
  for (int i = 0; i < 4; ++i) {
    bytes[0x14 + i] = static_cast<char>((text_offset >> (8 * i)) & 0xFF);
    bytes[0x18 + i] = static_cast<char>((text_size >> (8 * i)) & 0xFF);
  }
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (size_t i = 0; i + 1 < id.size() && i / 2 < 32; i += 2)
    bytes[0x40 + i / 2] = static_cast<char>(nibble(id[i]) * 16 + nibble(id[i + 1]));
  bytes.resize(size);
  return bytes;
}

struct ModsFixture : ::testing::Test {
  TempDir dir;
  fs::path exe = dir / "TAVO";
  PlayState state;

  ModsFixture() { tavo::testing::make_release_package(exe); }

  Site site() const { return Site::at(Install::at(exe), dir / "settings" / "launcher.json"); }
  PlaySite play_site() const {
    return PlaySite{site(), [](const Config& config, const Install& install) { return plan_game_files(config, install); }};
  }
  fs::path play() const { return exe; }
  fs::path mods() const { return exe / "mods"; }
  fs::path mod(std::string_view name) const { return mods() / std::string(name); }

  // exefs/main of the install, with a text segment ending at 0x200000 unless told otherwise.
  void write_main(std::string_view id = kMainId, uint32_t offset = 0x100, uint32_t size = 0x1FFF00) const {
    write_text(exe / "exefs" / "main", module_header(id, offset, size));
  }

  ModsContext context() {
    auto made = load_mods_context(play_site(), state);
    EXPECT_TRUE(made) << made.error();
    return made ? *made : ModsContext{};
  }
  ModsList list() { return build_mods_list(context()); }
  Json list_json() { return to_json(list()); }

  // The entry of one mod in a list.
  static const ModEntry& entry(const ModsList& list, std::string_view folder) {
    for (const auto& e : list.mods)
      if (e.folder == folder) return e;
    static const ModEntry none;
    ADD_FAILURE() << "no mod " << folder;
    return none;
  }
};

// The same launcher with the mods commands behind the dispatcher, and a file manager that only
// records what it was asked to open.
struct ModCommands : ModsFixture {
  tavo::testing::FakeShell shell;
  App app;
  CommandTable table;
  std::vector<fs::path> opened;

  ModCommands() {
    register_managed_states(app);
    app.attach_shell(&shell);
    register_mods_commands(
        table, [this] { return play_site(); },
        [this](const fs::path& path) -> Status {
          opened.push_back(path);
          return {};
        });
  }

  std::pair<bool, std::string> call(const std::string& name, const Json& args = Json::object()) {
    std::promise<std::pair<bool, std::string>> answer;
    auto future = answer.get_future();
    EXPECT_TRUE(dispatch_command(app, table, name, CallArgs::parse(compact(args)),
                                 shell::Reply{[&](bool ok, std::string body) { answer.set_value({ok, std::move(body)}); }}));
    return future.get();
  }
  // A command that answers a list, as JSON; a failure is reported and answers null.
  Json listed(const std::string& name, const Json& args = Json::object()) {
    auto [ok, body] = call(name, args);
    EXPECT_TRUE(ok) << name << ": " << body;
    return ok ? Json::parse(body) : Json();
  }
};

}  // namespace tavo::mods::testing
