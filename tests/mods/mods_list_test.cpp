/*
 * Lays out mods, module headers, settings and a build record in a temporary play folder, then
 * reads them back through list() or list_json(). The checks cover load order, what a mod contains,
 * its options and cheats, path conflicts, and which modules need a rebuild. For the rebuild
 * checks, main_patch() writes a patch and answers its digest line; a test joins such lines in the
 * order of application, hashes them and stores the result with applied(). The next list() compares
 * that record with the files on disk, so the record must be written before the call.
 */
#include "mods/mods_list.hpp"

#include <gtest/gtest.h>

#include "main/sha256.hpp"
#include "main/utf8_text.hpp"
#include "mods/rebuild_check.hpp"
#include "mods_fixture.hpp"

namespace tavo::mods::testing {
namespace {

using Names = std::vector<std::string>;

// Joined piece by piece because a plain literal would end at its first NUL. The one record has
// offset 0x000010, length 1 and the data byte x.
const std::string kIps = std::string("PATCH") + '\0' + '\0' + '\x10' + '\0' + '\x01' + 'x' + "EOF";

struct ModsListTest : ModsFixture {
  std::string id40 = std::string(kMainId.substr(0, 40));

  // A patch file for main in the mod's exefs folder; answers its line of the digest text.
  std::string main_patch(std::string_view folder, const std::string& name = "") const {
    const std::string file = name.empty() ? id40 + ".ips" : name;
    // The folder name after EOF gives every mod's patch different bytes, so swapping or dropping
    // one changes the module's digest.
    write_text(mod(folder) / "exefs" / file, kIps + std::string(folder));
    // Must hash the same bytes as were written above, or the expected digests built from this line
    // match nothing.
    return std::string(folder) + ":" + file + "\t" + sha256_hex(kIps + std::string(folder)) + "\n";
  }
  // Replaces the whole record, so a test that calls it twice leaves the second text alone on disk.
  void applied(std::string_view json) const { write_text(play() / "build" / "m3_applied.json", json); }
  static Names folders(const ModsList& l) {
    Names out;
    for (const auto& e : l.mods) out.push_back(e.folder);
    return out;
  }
};

TEST_F(ModsListTest, AnEmptyPlayFolder) {
  Json l = list_json();
  // The expected text is parsed and dumped again so that spacing does not matter. generic_string()
  // keeps backslashes out of the JSON literal, where they would be read as escapes.
  EXPECT_EQ(l.dump(), Json::parse(R"({"mods_dir":")" + (exe / "mods").generic_string() +
                                  R"(","game_running":false,"needs_rebuild":false,"rebuild_modules":[],"mods":[],"conflicts":[],"providers":[]})")
                          .dump());
}

TEST_F(ModsListTest, EntryKeysInTheirOrder) {
  write_main();
  // Neither a label nor a default is given for t: the label falls back to the key "t" and the
  // value to the choice "a", whose path the option then carries.
  write_text(mod("A") / "mod.json",
             R"({"name":"N","options":{"t":{"values":{"a":{"label":"L","path":"p"}}}}})");
  write_text(mod("A") / "cheats" / (id40 + ".txt"), "[c]\n04000000 00001000 00000001\n");
  Json e = list_json()["mods"][0];
  Names keys;
  for (auto it = e.begin(); it != e.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (Names{"folder", "enabled", "rank", "meta", "meta_error", "version_mismatch", "caps",
                         "pending_rebuild", "options", "cheats", "conflict_count", "conflicts", "warnings"}));
  EXPECT_EQ(e["meta"].dump(), R"({"name":"N","version":"","game":"","author":"","description":""})");
  EXPECT_EQ(e["meta_error"], nullptr);
  EXPECT_EQ(e["caps"].dump(),
            R"({"romfs":false,"archive":false,"code_patches":0,"unmatched_patches":0,"cheats_mem":0,"cheats_code":1})");
  EXPECT_EQ(e["options"].dump(),
            R"([{"key":"t","label":"t","hint":"","kind":"select","value":"a","path":"p","choices":[{"id":"a","label":"L","path":"p"}],"unsafe_path":false}])");
  EXPECT_EQ(e["cheats"].dump(), R"([{"title":"c","kind":"code","enabled":false,"file":")" + id40 + R"(.txt"}])");
}

TEST_F(ModsListTest, LoadOrderAndDisabledFromDravIni) {
  for (const char* m : {"b", "A", "c"}) fs::create_directories(mod(m));
  EXPECT_EQ(folders(list()), (Names{"A", "b", "c"}));
  // "gone" has no folder and is passed over, and b, which the order does not list, goes behind the
  // listed ones: c, A, b. A disabled mod keeps its place and its rank.
  write_text(play() / "drav.ini", "[mods]\norder = c, gone ,A\ndisabled = A\n");
  ModsList l = list();
  EXPECT_EQ(folders(l), (Names{"c", "A", "b"}));
  EXPECT_EQ(entry(l, "A").rank, 2u);
  EXPECT_FALSE(entry(l, "A").enabled);
  EXPECT_TRUE(entry(l, "b").enabled);
  // Bytes that are not UTF-8 elsewhere (a file in an 8-bit code page, which the launcher writes
  // its keys into as it stands) leave the keys readable; a name that is not UTF-8 matches none.
  write_text(play() / "drav.ini", "[gfx]\nname = caf\xE9\n[mods]\norder = c, b\xFF\ndisabled = A\n; \xFF\n");
  l = list();
  // "b\xFF" does not stand for b, so b still counts as unlisted and comes last.
  EXPECT_EQ(folders(l), (Names{"c", "A", "b"}));
  EXPECT_FALSE(entry(l, "A").enabled);
}

TEST_F(ModsListTest, RomfsRootAndLayers) {
  const fs::path title(std::string{kTitleFolder});
  fs::create_directories(mod("direct") / "romfs");
  fs::create_directories(mod("direct") / "atmosphere" / "contents" / title / "romfs");
  fs::create_directories(mod("any") / "atmosphere" / "contents" / "X" / "romfs");
  // hd exists on disk, but with no default and no saved choice the option is off and its folder
  // adds no romfs. The mod "on" differs in the default alone.
  write_text(mod("opt") / "mod.json", R"({"options":{"hd":{"path":"hd"}}})");
  fs::create_directories(mod("opt") / "hd");
  write_text(mod("on") / "mod.json", R"({"options":{"hd":{"path":"hd","default":true}}})");
  fs::create_directories(mod("on") / "hd");
  // The path leads to a folder that exists, the hd of the mod "on", so the expected false comes
  // from the path leaving its own mod and not from a missing folder.
  write_text(mod("unsafe") / "mod.json", R"({"options":{"up":{"path":"../on/hd","default":true}}})");
  ModsList l = list();
  for (const auto& [folder, romfs] : {std::pair{"direct", true}, {"any", true}, {"opt", false}, {"on", true}, {"unsafe", false}})
    EXPECT_EQ(entry(l, folder).caps.romfs, romfs) << folder;
}

TEST_F(ModsListTest, Archives) {
  // The extension matches whatever its case, but it must be on a folder: x.ard below is a plain
  // file and does not count, while append.bin counts as a file. A folder named just ".ard" has
  // nothing before the extension and is left out.
  fs::create_directories(mod("ard") / "romfs" / "Data.ARD");
  write_text(mod("file") / "romfs" / "x.ard", "");
  write_text(mod("append") / "romfs" / "append.bin", "");
  fs::create_directories(mod("bf2") / "romfs" / "bf2.ard");
  fs::create_directories(mod("hidden") / "romfs" / ".ard");
  ModsList l = list();
  for (const auto& [folder, archive] : {std::pair{"ard", true}, {"file", false}, {"append", true}, {"bf2", true}, {"hidden", false}})
    EXPECT_EQ(entry(l, folder).caps.archive, archive) << folder;
}

TEST_F(ModsListTest, PatchesMatchTheFirstModuleInNameOrder) {
  write_main();
  write_text(exe / "exefs" / "sdk", module_header(kSdkId));
  main_patch("A");
  write_text(mod("A") / "exefs" / (std::string(kSdkId) + ".ips"), kIps);
  // Fits neither module, so it is counted as unmatched and asks for no rebuild; the two patches
  // above give the count of 2.
  write_text(mod("A") / "exefs" / "ffffffffffffffffffff.ips", kIps);
  ModsList l = list();
  EXPECT_EQ(entry(l, "A").caps.code_patches, 2u);
  EXPECT_EQ(entry(l, "A").caps.unmatched_patches, 1u);
  EXPECT_EQ(l.rebuild_modules, (Names{"main", "sdk"}));
}

TEST_F(ModsListTest, RebuildCheckAgainstTheLastBuild) {
  write_main();
  EXPECT_TRUE(list().rebuild_modules.empty());  // no patches, no record

  const std::string line_a = main_patch("A");
  ModsList l = list();
  EXPECT_EQ(l.rebuild_modules, Names{"main"});
  EXPECT_TRUE(entry(l, "A").pending_rebuild);

  // "ghost" is a module that does not exist here. Its entry must not ask for a rebuild.
  applied(R"({"modules":{"main":")" + sha256_hex(line_a) + R"(","ghost":"x"}})");
  l = list();
  EXPECT_TRUE(l.rebuild_modules.empty());
  EXPECT_FALSE(entry(l, "A").pending_rebuild);

  // B comes after A in the load order, so its patch is applied first.
  const std::string line_b = main_patch("B");
  // The lines are joined in the order of application, the reverse of the list: B first, then A.
  // Joined as A then B, the digest would differ and main would be reported.
  applied(R"({"modules":{"main":")" + sha256_hex(line_b + line_a) + R"("}})");
  EXPECT_TRUE(list().rebuild_modules.empty());

  // Disabling B changes what main gets; the disabled mod is not waiting for a rebuild.
  write_text(play() / "drav.ini", "[mods]\ndisabled=B\n");
  l = list();
  // The record still covers both lines while main now gets line_a alone. A is pending although its
  // own patch has not changed, because the comparison is made per module.
  EXPECT_EQ(l.rebuild_modules, Names{"main"});
  EXPECT_TRUE(entry(l, "A").pending_rebuild);
  EXPECT_FALSE(entry(l, "B").pending_rebuild);
}

TEST_F(ModsListTest, AnUnusableRecordCountsAsNoPatchesApplied) {
  write_main();
  const std::string line = main_patch("A");
  const std::string digest = sha256_hex(line);
  const std::string good = R"({"modules":{"main":")" + digest + R"("}})";
  // The flag tells whether a rebuild is expected. Since A has a patch for main, a record that
  // cannot be used shows up as true. White space after the JSON is accepted; a byte order mark, a
  // wrong type, trailing text or an empty file is not.
  const std::pair<std::string, bool> records[] = {
      {good, false},
      {good + "\n ", false},
      {"\xEF\xBB\xBF" + good, true},
      {R"({"modules":[")" + digest + R"("]})", true},
      {R"({"modules":{"main":1}})", true},
      {good + "x", true},
      {"", true},
  };
  for (const auto& [text, rebuild] : records) {
    applied(text);
    EXPECT_EQ(list().needs_rebuild(), rebuild) << text;
  }
}

TEST_F(ModsListTest, EnabledCodeCheatsTakePartInTheRebuildCheck) {
  write_main();
  write_text(mod("A") / "cheats" / (id40 + ".txt"), "[Inf]\n04000000 00123456 00000063\n");
  // A cheat that is not enabled changes nothing in main, so no rebuild is due.
  EXPECT_TRUE(list().rebuild_modules.empty());
  write_text(mods() / ".cheats_enabled.tsv", "# header\nA\tInf\n");
  ModsList l = list();
  EXPECT_EQ(l.rebuild_modules, Names{"main"});
  EXPECT_EQ(entry(l, "A").caps.cheats_code, 1u);
  EXPECT_EQ(entry(l, "A").caps.code_patches, 0u);
  // An enabled cheat is hashed as text. The offset is 0x100 above the cheat's own, 0x123456 giving
  // 123556, and the value 00000063 is written in memory order, lowest byte first, as 63000000.
  const std::string line = "A:" + id40 + ".txt#Inf\t" + sha256_hex("123556:63000000\n") + "\n";
  applied(R"({"modules":{"main":")" + sha256_hex(line) + R"("}})");
  EXPECT_TRUE(list().rebuild_modules.empty());
}

TEST_F(ModsListTest, ModuleDigest) {
  // No patches give an empty digest, not the hash of an empty text.
  EXPECT_EQ(module_patch_digest({}), "");
  // The third field takes no part: "id" and "other" appear nowhere in the hashed text.
  EXPECT_EQ(module_patch_digest({{"m:a.ips", "00", "id"}, {"m:b.ips", "11", "other"}}), sha256_hex("m:a.ips\t00\nm:b.ips\t11\n"));
}

TEST_F(ModsListTest, SavedChoicesAndEnabledCheatsAreReadBack) {
  // The options come back ordered by key, so o is at index 0 and t at index 1 although t is
  // declared first.
  write_text(mod("A") / "mod.json", R"({"options":{"t":{"values":{"a":"pa","b":"pb"}},"o":{}}})");
  write_text(mod("A") / "cheats" / "ffffffffffffffff.txt", "[x]\n20000000\n[y]\n20000000\n");
  // Unlike the build record, this file may start with a byte order mark. The number stored for B
  // is of the wrong type and must not cost A its choices.
  write_text(mods() / ".mod_choices.json", "\xEF\xBB\xBF{\"A\":{\"t\":\"b\",\"o\":true},\"B\":3}");
  // Fields are trimmed, so the second line enables y in A. The line without a tab and the one with
  // an empty title enable nothing, which leaves x off.
  write_text(mods() / ".cheats_enabled.tsv", "# h\r\n A \t y \r\nA\r\nA\t\n");
  ModsList l = list();
  const ModEntry& a = entry(l, "A");
  ASSERT_EQ(a.options.size(), 2u);
  EXPECT_EQ(a.options[0].value, "true");
  EXPECT_EQ(a.options[1].value, "b");
  ASSERT_EQ(a.cheats.size(), 2u);
  EXPECT_FALSE(a.cheats[0].enabled);
  EXPECT_TRUE(a.cheats[1].enabled);
  // Counts both cheats, whether enabled or not.
  EXPECT_EQ(a.caps.cheats_mem, 2u);
}

TEST_F(ModsListTest, NamesThatAreNotUnicodeLeaveInformationOut) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are UTF-16";
#endif
  write_text(mod("bad\xFF") / "romfs" / "a.bin", "a");
  write_text(mod("ok") / "romfs" / "x\xFE.bin", "x");
  // The same bytes as in "ok" make the two mods collide on one path; a.bin in the first mod
  // collides with nothing.
  write_text(mod("other") / "romfs" / "x\xFE.bin", "x");
  ModsList l = list();
  EXPECT_EQ(folders(l), (Names{"bad\xEF\xBF\xBD", "ok", "other"}));
  EXPECT_FALSE(entry(l, "bad\xEF\xBF\xBD").caps.romfs);  // its folder cannot be named again
  ASSERT_EQ(l.conflicts.size(), 1u);
  EXPECT_EQ(l.conflicts[0].path, "x\xEF\xBF\xBD.bin");
  EXPECT_TRUE(valid_utf8(serialize_mods_list(l)));
}

}  // namespace
}  // namespace tavo::mods::testing
