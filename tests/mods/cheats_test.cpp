/*
 * Checks how cheat text turns into patches of the main module. The first tests hand text to the
 * parser, which splits it into titled cheats and sorts each into "code", with patch bytes, or
 * "memory", without. The later ones write files into a mod's cheats folder and go through
 * find_cheats, which picks files by name, parses them and makes patches of the enabled code
 * cheats. Both halves share one text segment bound, which helps decide between the two kinds.
 */
#include "mods/cheats.hpp"

#include <gtest/gtest.h>

#include "main/sha256.hpp"
#include "mods_fixture.hpp"

namespace tavo::mods::testing {
namespace {

constexpr uint64_t kTextEnd = 0x200000;

// Falls back to an empty ModCheat when nothing was parsed, because front() on an empty vector is
// undefined; the test then fails on its checks instead of crashing.
ModCheat one(std::string_view text, const CheatTitles* enabled = nullptr, uint64_t text_end = kTextEnd) {
  auto cheats = parse_cheat_file(text, "f.txt", text_end, enabled);
  EXPECT_EQ(cheats.size(), 1u) << text;
  return cheats.empty() ? ModCheat{} : cheats.front();
}

// The second digit of the first word is the width in bytes, and the patch offset is the address
// plus 0x100, so 00123456 gives 0x123556. Bytes are stored low end first and cut to the width:
// 11223344 at width 2 becomes 44 33. Width 8 takes two value words, the high one first.
TEST(Cheats, ConstantWritesIntoMainAreCode) {
  struct Case {
    const char* code;
    uint64_t offset;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"04000000 00123456 00000063", 0x123556, {0x63, 0, 0, 0}},
      {"01000000 00001000 11223344", 0x1100, {0x44}},
      {"02000000 00001000 11223344", 0x1100, {0x44, 0x33}},
      {"08000000 00001000 11223344 55667788", 0x1100, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
  };
  for (const auto& c : cases) {
    ModCheat cheat = one(std::string("[Infinite HP]\n") + c.code + "\n");
    EXPECT_EQ(cheat.title, "Infinite HP");
    EXPECT_EQ(cheat.kind, "code") << c.code;
    ASSERT_EQ(cheat.patches.size(), 1u) << c.code;
    EXPECT_EQ(cheat.patches[0].offset, c.offset) << c.code;
    EXPECT_EQ(cheat.patches[0].bytes, c.bytes) << c.code;
  }
  EXPECT_EQ(code_cheat_text(one("[a]\n04000000 00123456 00000063").patches), "123556:63000000\n");
}

// A single instruction that is not a constant write below the text end makes the whole cheat
// memory. Its patches then stay empty, even when an earlier write in it was good.
TEST(Cheats, EverythingElseIsMemory) {
  const char* cases[] = {
      "04000000 00200000 00000063",                             // at the end of the text segment
      "04100000 00001000 00000063",                             // another region
      "03000000 00001000 00000063",                             // a width of 3
      "04000000 00001000 00000063 20000000",                    // a type 2 after a write
      "04000000 00001000 00000063 04000000 00001000",           // the last write misses its value
      "04000000 00123456 # 00000063",                           // the comment takes the value
      "04000001 00000000 00000063",                             // address bit 32 set
  };
  for (const char* code : cases) {
    ModCheat cheat = one(std::string("[c]\n") + code);
    EXPECT_EQ(cheat.kind, "memory") << code;
    EXPECT_TRUE(cheat.patches.empty());
  }
  EXPECT_EQ(one("[c]\n04000000 00001000 20000000").kind, "code");  // 20000000 is only the value
  EXPECT_EQ(one("[c]\n04000000 00001000 00000063", nullptr, 0).kind, "memory");
  // The last digit of the first word carries address bit 32, so the address is 0x100000000, one
  // below the bound given here. Only the start of the write is held against the bound, as its four
  // bytes reach past it.
  EXPECT_EQ(one("[c]\n04000001 00000000 00000063", nullptr, 0x100000001).kind, "code");
}

// An instruction may span lines, and words that are not eight hexadecimal digits are skipped, so
// the first "Two" still finds its value 00000001. A repeated title stays two cheats, and one saved
// title switches both on.
TEST(Cheats, TitlesCommentsAndStrayWords) {
  const char* text =
      "04000000 00001000 00000001\n"  // before any title
      "[ ]\n"
      "04000000 00001000 00000001\n"  // under a blank title
      "[No words]\n"
      "// comment\n"
      "[ Two ]\n"
      "04000000 00001000\n"
      "# comment between the words\n"
      "00000001 zzzz 123 0000000100\n"
      "  [Two]  \n"
      "04000000 00001000 00000001 // trailing\n";
  CheatTitles enabled{"Two"};
  auto cheats = parse_cheat_file(text, "cheats.txt", kTextEnd, &enabled);
  ASSERT_EQ(cheats.size(), 2u);
  for (const auto& cheat : cheats) {
    EXPECT_EQ(cheat.title, "Two");
    EXPECT_EQ(cheat.kind, "code");
    EXPECT_TRUE(cheat.enabled);
    EXPECT_EQ(cheat.file, "cheats.txt");
  }
  EXPECT_FALSE(parse_cheat_file(text, "cheats.txt", kTextEnd, nullptr)[0].enabled);
}

// Saved titles are kept cleaned, with the tab turned into a blank, so the parser's title must be
// cleaned before the lookup. The cheat itself keeps the tab. The title runs to the last bracket,
// which lets it hold brackets of its own.
TEST(Cheats, ATitleWithATabIsFoundInItsStoredForm) {
  CheatTitles stored{clean_cheat_title("Name\t[1.0]")};
  EXPECT_EQ(*stored.begin(), "Name [1.0]");
  ModCheat cheat = one("[Name\t[1.0]]\n04000000 00001000 00000001\n", &stored);
  EXPECT_EQ(cheat.title, "Name\t[1.0]");
  EXPECT_TRUE(cheat.enabled);
  EXPECT_EQ(clean_cheat_title(" \t \r\n "), "");
}

struct CheatFiles : ModsFixture {
  fs::path cheats = mod("m") / "cheats";
  std::string main16 = std::string(kMainId.substr(0, 16));
  void write(const std::string& name, std::string_view text) const { write_text(cheats / name, text); }
  std::vector<std::string> files(const std::optional<std::string>& main_id) const {
    std::vector<std::string> out;
    for (const auto& c : find_cheats(mod("m"), "m", main_id, kTextEnd, nullptr).cheats) out.push_back(c.file);
    return out;
  }
};

TEST_F(CheatFiles, FileNamesMustNameTheMainModule) {
  const std::string body = "[c]\n04000000 00001000 00000001\n";
  std::string upper = main16;
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  write(upper + ".TXT", body);
  write("ffffffffffffffff.txt", body);
  write(std::string(kMainId) + ".txt", body);
  write(std::string(kMainId) + "0.txt", body);
  write(main16 + ".cht", body);
  const std::optional<std::string> main(kMainId);
  EXPECT_EQ(files(main), (std::vector<std::string>{upper + ".TXT", std::string(kMainId) + ".txt"}));
  // Without a main module id any id-named .txt file is read, and nothing is code.
  EXPECT_EQ(files(std::nullopt).size(), 4u);
}

// Being enabled is not enough: "Mem" is switched on too but is a memory cheat, so one patch comes
// out of two cheats. Its hash covers the normalised "offset:bytes" text rather than the file, and
// its build id is the full module id although the file name holds 16 digits.
TEST_F(CheatFiles, EnabledCodeCheatsBecomePatchesOfMain) {
  write(main16 + ".txt", "[Infinite HP]\n04000000 00123456 00000063\n[Mem]\n20000000\n");
  CheatTitles enabled{"Infinite HP", "Mem"};
  const std::optional<std::string> main(kMainId);
  FoundCheats found = find_cheats(mod("m"), "m", main, kTextEnd, &enabled);
  ASSERT_EQ(found.cheats.size(), 2u);
  ASSERT_EQ(found.patches.size(), 1u);
  EXPECT_EQ(found.patches[0].label, "m:" + main16 + ".txt#Infinite HP");
  EXPECT_EQ(found.patches[0].sha256, sha256_hex("123556:63000000\n"));
  EXPECT_EQ(found.patches[0].build_id, kMainId);
  EXPECT_TRUE(find_cheats(mod("m"), "m", std::nullopt, kTextEnd, &enabled).patches.empty());
}

TEST_F(CheatFiles, ALinkLoopInACheatFolderEnds) {
  write(main16 + ".txt", "[c]\n04000000 00001000 00000001\n");
  const fs::path title = mod("m") / "atmosphere" / "contents" / std::string(kTitleFolder);
  fs::create_directories(title);
  TAVO_LINK_OR_SKIP(cheats, cheats / "loop");
  TAVO_LINK_OR_SKIP(cheats, title / "cheats");
  EXPECT_EQ(files(std::string(kMainId)).size(), 1u);  // the same file through two folders counts once
}

}  // namespace
}  // namespace tavo::mods::testing
