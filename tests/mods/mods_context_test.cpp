/*
 * Checks how module headers are parsed and how the mods context is put together from a launcher's
 * folders. The header tests work on bytes built in memory by module_header, while the context
 * tests write real files first and then call load_mods_context. Files must be in place before each
 * load, since the context is a snapshot of the folders, the settings and the play state at that
 * moment.
 */
#include "mods/mods_context.hpp"

#include <gtest/gtest.h>

#include "mods/mod_files.hpp"
#include "mods_fixture.hpp"

namespace tavo::mods::testing {
namespace {

TEST(ModuleHeader, IdIsTheThirtyTwoBytesAtSixtyFourInLowerCaseHex) {
  std::string header = module_header("", 0x100, 0x2000);
  for (int i = 0; i < 32; ++i) header[0x40 + i] = static_cast<char>(i);
  auto read = parse_module_header(header);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->build_id.size(), 64u);
  EXPECT_TRUE(read->build_id.starts_with("000102"));
  EXPECT_TRUE(read->build_id.ends_with("1e1f"));
  EXPECT_EQ(read->text_end, 0x2100u);

  // The bytes 0xAB and 0x0C catch two slips in the hex conversion: a negative char being
  // sign-extended, and a small byte losing its leading zero.
  header[0x40] = static_cast<char>(0xAB);
  header[0x41] = 0x0C;
  EXPECT_TRUE(parse_module_header(header)->build_id.starts_with("ab0c"));
}

TEST(ModuleHeader, TextEndAddsInSixtyFourBits) {
  // 0xFFFFFFFF + 0xFFFFFFFF is 0x1FFFFFFFE; a 32-bit sum would wrap to 0xFFFFFFFE.
  auto read = parse_module_header(module_header(kMainId, 0xFFFFFFFF, 0xFFFFFFFF));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text_end, 0x1FFFFFFFEull);
}

TEST(ModuleHeader, ShortOrOtherMagicIsNoHeader) {
  // The id fills bytes 64 to 95, so 96 bytes is the least that holds it and 95 cuts off its last
  // byte.
  EXPECT_FALSE(parse_module_header(module_header(kMainId, 0, 0, 95)));
  EXPECT_FALSE(parse_module_header(module_header(kMainId, 0, 0, 96, "NSO1")));
  EXPECT_TRUE(parse_module_header(module_header(kMainId, 0, 0, 96)));
}

using ModsContextTest = ModsFixture;

TEST_F(ModsContextTest, ReleasePackageReadsAllSevenModulesFromThePlayFolder) {
  write_main(kMainId, 0x100, 0x2000);
  for (const char* name : {"sdk", "subsdk0", "subsdk1", "subsdk2", "subsdk3", "rtld"})
    write_text(exe / "exefs" / name, module_header(kSdkId));
  ModsContext c = context();
  EXPECT_EQ(c.play_dir, exe);
  ASSERT_EQ(c.module_ids.size(), 7u);
  std::vector<std::string> names;
  for (const auto& [name, id] : c.module_ids) names.push_back(name);
  // The names come out sorted, not in the order the files were written above.
  EXPECT_EQ(names, (std::vector<std::string>{"main", "rtld", "sdk", "subsdk0", "subsdk1", "subsdk2", "subsdk3"}));
  EXPECT_EQ(c.module_ids["main"], kMainId);
  EXPECT_EQ(c.module_ids["rtld"], kSdkId);
  EXPECT_EQ(c.main_text_end, 0x2100u);
  EXPECT_FALSE(c.game_running);
}

TEST_F(ModsContextTest, WithoutAMainHeaderTheFirstSupportedBuildIsPadded) {
  write_text(exe / "tavo" / "supported_builds.txt",
             "# list\n0123456789ABCDEF0123456789ABCDEF01234567 1.0.2\nFEDCBA9876543210FEDCBA9876543210FEDCBA98 1.0.3\n");
  // One byte short, so main exists but yields no header and its id has to come from the list; sdk
  // keeps its own.
  write_text(exe / "exefs" / "main", module_header(kMainId, 0x100, 0x2000, 95));
  write_text(exe / "exefs" / "sdk", module_header(kSdkId));
  ModsContext c = context();
  // The 40 digits are lowered in case and followed by 24 zeros to reach the 64 digits of a header
  // id.
  EXPECT_EQ(c.module_ids["main"], "0123456789abcdef0123456789abcdef01234567000000000000000000000000");
  EXPECT_EQ(c.module_ids["sdk"], kSdkId);
  EXPECT_EQ(c.main_text_end, 0u);
}

TEST_F(ModsContextTest, NoHeadersAndNoSupportedBuildsGiveNoIds) {
  ModsContext c = context();
  EXPECT_TRUE(c.module_ids.empty());
  EXPECT_EQ(c.main_text_end, 0u);
  EXPECT_FALSE(main_module_id(c.module_ids));
}

TEST_F(ModsContextTest, GameRunningIsReadFromThePlayState) {
  for (const char* s : {"running", "idle", "exited"}) {
    state.status.state = s;
    EXPECT_EQ(context().game_running, std::string(s) == "running") << s;
  }
}

TEST(ModsContextRepo, CheckoutWithoutItsExefsUsesTheChosenGameFiles) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  tavo::testing::make_checkout(repo);
  const fs::path dump = dir / "dump";
  for (const char* name : {"main", "sdk", "subsdk0", "subsdk1", "subsdk2", "subsdk3", "rtld"})
    write_text(dump / "exefs" / name, module_header(kMainId, 0x10, 0x20));
  fs::create_directories(dump / "romfs");
  const fs::path settings = dir / "settings" / "launcher.json";
  // The checkout has no modules of its own, so the ids and the text end of 0x10 + 0x20 = 0x30 can
  // only come from dump_dir.
  write_text(settings, Json{{"repo_dir", repo.string()}, {"dump_dir", dump.string()}}.dump());
  PlayState state;
  PlaySite site{Site::at(Install::at(repo / "build"), settings),
                [](const Config& config, const Install& install) { return plan_game_files(config, install); }};
  auto c = load_mods_context(site, state);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->play_dir, repo / "work" / "play");
  EXPECT_EQ(c->module_ids.size(), 7u);
  EXPECT_EQ(c->main_text_end, 0x30u);

  // A repository that cannot be found is the only failure.
  write_text(settings, Json{{"repo_dir", (dir / "nowhere").string()}}.dump());
  // The same site is used again: the settings file is read anew on each load.
  auto missing = load_mods_context(site, state);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kRepoNotFound);
}

}  // namespace
}  // namespace tavo::mods::testing
