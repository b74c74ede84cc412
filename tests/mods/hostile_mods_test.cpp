// The mods commands against hostile mod folders, through the dispatcher: webs of links and
// folders too deep to walk, files too large to read, names that the state files cannot carry, a
// drav.ini that cannot be edited, control characters in names and paths, cheat titles with
// tabs, and names whose UTF-8 and UTF-16 orders differ.
#include <gtest/gtest.h>

#include <chrono>

#include "main/sha256.hpp"
#include "main/utf8_text.hpp"
#include "mods/mod_files.hpp"
#include "mods/mod_state_files.hpp"
#include "mods_fixture.hpp"
#include "platform/platform.hpp"

namespace tavo::mods::testing {
namespace {

using Names = std::vector<std::string>;

const std::string kId16(kMainId.substr(0, 16));
const std::string kId40(kMainId.substr(0, 40));
const std::string kId41(kMainId.substr(0, 41));
// One record writing one byte, then the end mark.
const std::string kIps = std::string("PATCH") + '\0' + '\0' + '\x10' + '\0' + '\x01' + 'x' + "EOF";

struct HostileMods : ModCommands {
  // The entry of a folder in a list answer.
  static Json entry_of(const Json& list, std::string_view folder) {
    for (const Json& e : list["mods"])
      if (e["folder"] == folder) return e;
    ADD_FAILURE() << "no mod " << folder;
    return Json::object();
  }
  static Names folders(const Json& list) {
    Names out;
    for (const Json& e : list["mods"]) out.push_back(e["folder"]);
    return out;
  }
  // A file of `size` bytes that starts with `head`; the rest is a hole where the system has them.
  static void sized_file(const fs::path& file, const std::string& head, uint64_t size) {
    write_text(file, head);
    fs::resize_file(file, size);
  }
  // The same, padded with blanks, so that the text still reads.
  static void padded_file(const fs::path& file, const std::string& head, uint64_t size) {
    write_text(file, head + std::string(size - head.size(), ' '));
  }
};

// A chain of `levels` folders under `web`, each holding one file and two links to the next: walked
// path by path, level i is reached 2^i times.
bool make_web(const fs::path& web, int levels) {
  for (int i = 0; i < levels; ++i) write_text(web / std::to_string(i) / ("f" + std::to_string(i) + ".bin"), "w");
  for (int i = 0; i + 1 < levels; ++i)
    for (const char* link : {"a", "b"})
      if (!tavo::testing::make_symlink(web / std::to_string(i + 1), web / std::to_string(i) / link)) return false;
  return true;
}

TEST_F(HostileMods, AWebOfLinksIsKeyedUnderEveryPathWithinTheBudget) {
  // V's romfs leads into a web of five levels; B holds each level's file under every path that
  // leads there, as the game would open them: 1 + 2 + 4 + 8 + 16 conflicts.
  fs::create_directories(mod("V"));
  if (!make_web(dir / "small", 5)) GTEST_SKIP() << tavo::testing::kNoLinks;
  TAVO_LINK_OR_SKIP(dir / "small" / "0", mod("V") / "romfs");
  Names prefixes{""};
  for (int level = 0; level < 5; ++level) {
    Names next;
    for (const std::string& prefix : prefixes) {
      write_text(mod("B") / "romfs" / (prefix + "f" + std::to_string(level) + ".bin"), "b");
      next.push_back(prefix + "a/");
      next.push_back(prefix + "b/");
    }
    prefixes = next;
  }
  // W's web of 24 levels has 2^24 - 1 paths to its folders: the walk stops at the budget, and
  // the card says so.
  fs::create_directories(mod("W"));
  ASSERT_TRUE(make_web(dir / "large", 24));
  TAVO_LINK_OR_SKIP(dir / "large" / "0", mod("W") / "romfs");
  const Json list = listed("list_mods");
  EXPECT_EQ(entry_of(list, "V")["conflict_count"], 31);
  EXPECT_EQ(entry_of(list, "V")["warnings"], Json::array());
  EXPECT_EQ(entry_of(list, "W")["warnings"],
            Json::array({"The conflict check stopped after 1000000 files and folders of this mod (links can lead to the "
                         "same folders under many paths); the rest are left out of it."}));
}

TEST_F(HostileMods, FoldersDeeperThanTheLimitAreLeftOutOfTheConflictCheckWithALine) {
  std::string at_limit, below;
  for (size_t i = 0; i < kLayerDepthLimit; ++i) at_limit += "d/";
  below = at_limit + "d/";
  for (const char* m : {"D", "E"}) {
    write_text(mod(m) / "romfs" / (at_limit + "in.bin"), m);
    write_text(mod(m) / "romfs" / (below + "out.bin"), m);
  }
  const Json d = entry_of(listed("list_mods"), "D");
  ASSERT_EQ(d["conflicts"].size(), 1u);
  EXPECT_EQ(d["conflicts"][0]["path"], at_limit + "in.bin");
  EXPECT_EQ(d["warnings"], Json::array({"Folders more than 64 levels deep are left out of the conflict check."}));
}

TEST_F(HostileMods, FilesOverTheirSizeLimitAreLeftOutWithALine) {
  write_main();
  const std::string cheat = "[Fly]\n04000000 00001000 00000001\n";
  const std::string pchtxt = "@nsobid-" + kId40 + "\n@enabled\n0 1\n";
  // At the limit each still counts.
  padded_file(mod("Fits") / "mod.json", std::string(R"({"name":"Fits"})"), kModTextFileLimit);
  padded_file(mod("Fits") / "cheats" / (kId16 + ".txt"), cheat, kModTextFileLimit);
  padded_file(mod("Fits") / "exefs" / "p.pchtxt", pchtxt, kModTextFileLimit);
  sized_file(mod("Fits") / "exefs" / (kId40 + ".ips"), kIps, kIpsFileLimit);
  // One byte more and it is left out, said in the mod's card.
  sized_file(mod("Over") / "mod.json", std::string(R"({"name":"Over"})"), kModTextFileLimit + 1);
  sized_file(mod("Over") / "cheats" / (kId16 + ".txt"), cheat, kModTextFileLimit + 1);
  sized_file(mod("Over") / "exefs" / "p.pchtxt", pchtxt, kModTextFileLimit + 1);
  sized_file(mod("Over") / "exefs" / (kId40 + ".ips"), kIps, kIpsFileLimit + 1);
#ifndef _WIN32  // a hole of 4 GiB is written out in full there
  sized_file(mod("Over") / "exefs" / (kId41 + ".ips"), "IPS32" + kIps.substr(5), kIps32FileLimit + 1);
#endif
  const Json list = listed("list_mods");
  const Json fits = entry_of(list, "Fits");
  EXPECT_EQ(fits["meta_error"], nullptr);
  EXPECT_EQ(fits["meta"]["name"], "Fits");
  EXPECT_EQ(fits["cheats"].size(), 1u);
  EXPECT_EQ(fits["caps"]["code_patches"], 2);
  EXPECT_EQ(fits["warnings"], Json::array());

  const Json over = entry_of(list, "Over");
  EXPECT_EQ(over["meta_error"], "Cannot read mod.json: the file is larger than 4194304 bytes");
  EXPECT_EQ(over["cheats"], Json::array());
  EXPECT_EQ(over["caps"]["code_patches"], 0);
  Names want{"exefs/" + kId40 + ".ips is left out: the file is larger than " + std::to_string(kIpsFileLimit) + " bytes.",
             "exefs/p.pchtxt is left out: the file is larger than 4194304 bytes.",
             "cheats/" + kId16 + ".txt is left out: the file is larger than 4194304 bytes."};
#ifndef _WIN32
  want.insert(want.begin() + 1, "exefs/" + kId41 + ".ips is left out: the file is larger than " +
                                std::to_string(kIps32FileLimit) + " bytes.");
#endif
  EXPECT_EQ(over["warnings"], Json(want));
}

// Every file named as a patch is checked, whatever module its name is for: one that is no patch
// counts nowhere, one over its limit says so. An edit in place that keeps the size and puts the
// write time back is seen by the next list.
TEST_F(HostileMods, PatchFilesNamedForNoModuleAreCheckedAndAnEditWithItsTimePutBackIsSeen) {
  write_main();
  const fs::path patch = mod("M") / "exefs" / (kId40 + ".ips");
  write_text(patch, kIps);
  Names warnings;
#ifndef _WIN32  // a hole of 4 GiB is written out in full there
  sized_file(mod("M") / "exefs" / "fedcba9876543210.ips", "not even a patch", kIps32FileLimit + 1);
  warnings.push_back("exefs/fedcba9876543210.ips is left out: the file is larger than " + std::to_string(kIpsFileLimit) +
                     " bytes.");
#endif
  write_text(mod("M") / "exefs" / "0123456789abcdef.ips", "not a patch");
  write_text(mod("M") / "exefs" / "0123456789abcdee.ips", kIps);
  const std::string label = "M:" + kId40 + ".ips";
  write_text(play() / "build" / "m3_applied.json",
             R"({"modules":{"main":")" + sha256_hex(label + "\t" + sha256_hex(kIps) + "\n") + R"("}})");
  Json list = listed("list_mods");
  EXPECT_EQ(entry_of(list, "M")["caps"]["code_patches"], 1);
  EXPECT_EQ(entry_of(list, "M")["caps"]["unmatched_patches"], 1);
  EXPECT_EQ(entry_of(list, "M")["warnings"], Json(warnings));
  EXPECT_EQ(list["needs_rebuild"], false);
  EXPECT_EQ(listed("list_mods"), list);

  // The same file, the same size and write time, other bytes.
  const auto written = fs::last_write_time(patch);
  std::string changed = kIps;
  changed[10] = 'y';
  write_text(patch, changed);
  fs::last_write_time(patch, written);
  EXPECT_EQ(listed("list_mods")["needs_rebuild"], true);
}

TEST_F(HostileMods, ASaveThatCannotEditDravIniChangesNoFile) {
  write_text(mod("A") / "mod.json", R"({"options":{"hd":{"path":"hd","default":true}}})");
  write_text(mod("A") / "cheats" / "ffffffffffffffff.txt", "[Fly]\n20000000\n");
  fs::create_directories(mod("B"));
  const Json first{{"order", {"A", "B"}}, {"choices", {{"A", {{"hd", true}}}}}, {"cheats_enabled", {{"A", {"Fly"}}}}};
  listed("save_mods_state", {{"input", first}});
  const Names state_files{".mod_choices.json", ".cheats_enabled.tsv", ".mod_layers.tsv"};
  Names before;
  for (const auto& name : state_files) before.push_back(read_text(mods() / name));

  struct Case {
    const char* what;
    std::function<void()> make;
    std::string error_start;
  };
  const fs::path ini = play() / "drav.ini";
  const std::string not_text = platform::path_text(ini) + " is not UTF-8 text";
  const Case cases[] = {
      {"a folder", [&] { fs::create_directories(ini); }, "cannot read " + platform::path_text(ini) + ": "},
      {"UTF-16", [&] { write_text(ini, std::string("\xFF\xFE[\0m\0]\0", 8)); }, not_text},
      {"a NUL", [&] { write_text(ini, std::string("[mods]\norder = A\0\n", 18)); }, not_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(ini, ec);
    c.make();
    const std::string ini_before = fs::is_regular_file(ini) ? read_text(ini) : "";
    const Json second{{"order", {"B", "A"}}, {"disabled", {"A"}}, {"choices", {{"A", {{"hd", false}}}}}};
    auto [ok, body] = call("save_mods_state", {{"input", second}});
    EXPECT_FALSE(ok);
    EXPECT_TRUE(body.starts_with(c.error_start)) << body;
    for (size_t i = 0; i < state_files.size(); ++i) EXPECT_EQ(read_text(mods() / state_files[i]), before[i]) << state_files[i];
    if (fs::is_regular_file(ini)) {
      EXPECT_EQ(read_text(ini), ini_before);
    }
  }
}

TEST_F(HostileMods, AControlCharacterInAModNameOrAPickedPathIsRefused) {
  fs::create_directories(mod("A"));
  write_text(dir / "pick" / "A" / "x.bin", "x");
  for (const std::string& bad : {std::string(1, '\0'), std::string("A\0", 2), std::string("A\n"), std::string("\x1f")}) {
    EXPECT_EQ(call("open_mod_folder", {{"name", bad}}), std::make_pair(false, std::string(kControlCharacterPath)));
    EXPECT_EQ(call("install_mod_folder", {{"sourcePath", (dir / "pick" / "A").string() + bad}}),
              std::make_pair(false, std::string(kControlCharacterPath)));
  }
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(folders(listed("list_mods")), Names{"A"});
}

TEST_F(HostileMods, AModInsideTheModsFolderCanBeInstalledAndAnInstalledOneIsTaken) {
  write_text(mod("Pack") / "Inner" / "romfs" / "a.bin", "a");
  EXPECT_EQ(call("install_mod_folder", {{"sourcePath", mod("Pack").string()}}).second,
            "A mod named 'Pack' already exists in " + platform::path_text(mods()) + ".");
  const Json list = listed("install_mod_folder", {{"sourcePath", (mod("Pack") / "Inner").string()}});
  EXPECT_EQ(folders(list), (Names{"Inner", "Pack"}));
  EXPECT_EQ(read_text(mod("Inner") / "romfs" / "a.bin"), "a");
}

TEST_F(HostileMods, AStoredCheatTitleWithATabMatchesAndTheDigestNamesItCleaned) {
  write_main();
  const std::string file = kId16 + ".txt";
  write_text(mod("M") / "cheats" / file, "[Infinite\tHP]\n04000000 00001000 00000001\n");
  // An older file, or another tool, stored the title as the cheat file spells it.
  write_text(mods() / ".cheats_enabled.tsv", std::string(kCheatsHeader) + "M\tInfinite\tHP\n");
  Json list = listed("list_mods");
  EXPECT_EQ(entry_of(list, "M")["cheats"][0]["enabled"], true);
  EXPECT_EQ(list["rebuild_modules"], Json::array({"main"}));
  // The build that applied the cheat recorded its label with the title the cheats file holds.
  const std::string line = "M:" + file + "#Infinite HP\t" + sha256_hex("1100:01000000\n") + "\n";
  write_text(play() / "build" / "m3_applied.json", R"({"modules":{"main":")" + sha256_hex(line) + R"("}})");
  list = listed("list_mods");
  EXPECT_EQ(list["needs_rebuild"], false);
}

TEST_F(HostileMods, NamesThatTheKeysCannotCarryAreLeftOutAndTheirCardsSaySo) {
  Names names{"plain", "x ;y", "a,b", "a", "b"};
#ifndef _WIN32  // Windows names hold neither
  names.insert(names.end(), {"q\"uote ;z", "line\nbreak"});
#endif
  for (const auto& name : names) fs::create_directories(mods() / path_from_utf8(name));
  // Every mod off, in an order of the user's.
  const Json input{{"order", names}, {"disabled", {"x ;y", "a,b", "plain", "q\"uote ;z", "line\nbreak"}}};
  const Json saved = listed("save_mods_state", {{"input", input}});
  for (const Json& list : {saved, listed("list_mods")}) {
    Names want_order{"plain", "x ;y", "a", "b", "a,b"};
#ifndef _WIN32
    want_order.insert(want_order.end(), {"line\nbreak", "q\"uote ;z"});
#endif
    EXPECT_EQ(folders(list), want_order);
    for (const char* off : {"plain", "x ;y"}) EXPECT_EQ(entry_of(list, off)["enabled"], false) << off;
    // A comma name that was written would disable "a" and "b" when read back.
    for (const char* on : {"a", "b", "a,b"}) EXPECT_EQ(entry_of(list, on)["enabled"], true) << on;
    EXPECT_EQ(entry_of(list, "a,b")["warnings"],
              Json::array({"drav.ini cannot store this folder's name, which holds a comma: the mod stays enabled and "
                           "comes after the mods in the saved order. Rename the folder to change that."}));
    EXPECT_EQ(entry_of(list, "x ;y")["warnings"], Json::array());
#ifndef _WIN32
    EXPECT_EQ(entry_of(list, "q\"uote ;z")["enabled"], true);
    EXPECT_EQ(entry_of(list, "q\"uote ;z")["warnings"],
              Json::array({"drav.ini cannot store this folder's name, which holds a double quote, which drav.ini cannot "
                           "keep beside the other mods' names: the mod stays enabled and comes after the mods in the "
                           "saved order. Rename the folder to change that."}));
    EXPECT_EQ(entry_of(list, "line\nbreak")["warnings"],
              Json::array({"drav.ini cannot store this folder's name, which holds a control character: the mod stays "
                           "enabled and comes after the mods in the saved order. Its cheats and option layers are not "
                           "stored either. Rename the folder to change that."}));
#endif
  }
  EXPECT_EQ(read_text(play() / "drav.ini"),
            "[mods]\r\norder = \"plain,x ;y,a,b\"\r\ndisabled = \"x ;y,plain\"\r\npending_rebuild = \r\n");
}

TEST_F(HostileMods, PatchFilesAreTakenInTheUtf8OrderOfTheirNames) {
  write_main();
  // U+FF21 sorts before U+1F600 in UTF-8 and after it in UTF-16, the system's order on Windows.
  const std::string wide = "\xEF\xBC\xA1.pchtxt", emoji = "\xF0\x9F\x98\x80.pchtxt";
  const std::string text = "@nsobid-" + kId40 + "\n@enabled\n0 1\n";
  write_text(mod("M") / "exefs" / path_from_utf8(emoji), text + "1 2\n");
  write_text(mod("M") / "exefs" / path_from_utf8(wide), text);
  const std::string digest =
      sha256_hex("M:" + wide + "\t" + sha256_hex(text) + "\nM:" + emoji + "\t" + sha256_hex(text + "1 2\n") + "\n");
  write_text(play() / "build" / "m3_applied.json", R"({"modules":{"main":")" + digest + R"("}})");
  const Json list = listed("list_mods");
  EXPECT_EQ(entry_of(list, "M")["caps"]["code_patches"], 2);
  EXPECT_EQ(list["needs_rebuild"], false);
}

}  // namespace
}  // namespace tavo::mods::testing
