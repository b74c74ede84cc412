/*
 * Checks how code patch files are recognised, tied to a module and collected from a mod. Three
 * tests take the steps alone: whether IPS bytes are well formed, which build id a pchtxt text
 * yields, and whether a patch id fits a module id. The folder tests then run find_code_patches
 * over real directory trees, where names, contents and search places decide together which patches
 * are listed and in what order.
 */
#include "mods/code_patches.hpp"

#include <gtest/gtest.h>

#include "main/sha256.hpp"
#include "mods_fixture.hpp"

namespace tavo::mods::testing {
namespace {

// Builds the string one char at a time, since a zero byte inside a literal would end the text when
// it is converted to std::string.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// "PATCH", one record writing one byte at 0x000010, "EOF".
const std::string kSmallestIps = "PATCH" + bytes({0, 0, 0x10, 0, 1, 0xAA}) + "EOF";

// A record is an offset, a two-byte size and that many data bytes. Size 0 marks a run: {0, 0,
// 0x10, 0, 0, 0, 4, 0x55} writes 0x55 four times at 0x10. IPS32 has an offset of four bytes
// instead of three and its own end marker, so the two markers cannot be swapped.
TEST(IpsPatch, Validation) {
  struct Case {
    std::string bytes;
    bool valid;
    const char* why;
  };
  // In the case with size 5 just four bytes remain, 0xAA and the three of the marker, so the
  // record fails even if the marker is taken for data.
  const Case cases[] = {
      {"PATCHEOF", false, "no record"},
      {kSmallestIps, true, "one record"},
      {kSmallestIps + "trailing", true, "bytes after the marker"},
      {"PATCH" + bytes({0, 0, 0x10, 0, 0, 0, 4, 0x55}) + "EOF", true, "a run record"},
      {"PATCH" + bytes({0, 0, 0x10, 0, 0, 0, 4}) + "EOF", false, "a run without its value"},
      {"IPS32" + bytes({0, 0, 0, 0x10, 0, 1, 0xAA}) + "EEOF", true, "IPS32 with one record"},
      {"IPS32" + bytes({0, 0, 0, 0x10, 0, 1, 0xAA}) + "EOF", false, "IPS32 with the IPS marker"},
      {"patch" + bytes({0, 0, 0x10, 0, 1, 0xAA}) + "EOF", false, "lower-case header"},
      {"PATCH" + bytes({0, 0, 0x10, 0, 5, 0xAA}) + "EOF", false, "data running past the end"},
      {"PATCH" + bytes({0, 0, 0x10, 0, 1, 0xAA}), false, "no marker"},
      {"PATCH" + bytes({0, 0}), false, "a truncated record"},
      {"PATCH" + bytes({0, 0, 0x10, 0, 1, 0xAA}) + "EO", false, "a truncated marker"},
      {"PATC", false, "shorter than a header"},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_ips_patch(c.bytes), c.valid) << c.why;
}

// An id is returned only when at least one line of two words stands while patches are enabled; the
// id alone is not enough. The result is in lower case, and with several ids the last one counts,
// even after the patch line.
TEST(Pchtxt, BuildIdNeedsAnEnabledPatchLine) {
  const std::string id = "@nsobid-0123456789ABCDEF0123456789abcdef\n";
  struct Case {
    std::string text;
    std::optional<std::string> id;
    const char* why;
  };
  const Case cases[] = {
      {id + "0000AB12 A0000094\n", std::nullopt, "no enabled directive"},
      {id + "@enabled\n0000AB12 A0000094\n", "0123456789abcdef0123456789abcdef", "one patch"},
      {id + "@enabled\n@stop\n0000AB12 A0000094\n", std::nullopt, "patch line after stop"},
      {id + "@enabled\n@disabled\n0000AB12 A0000094\n", std::nullopt, "switched off again"},
      {id + "@enabled\n0000AB12 # A0000094\n", std::nullopt, "one word left after the comment"},
      {id + "@enabled\n0000AB12 // A0000094\n", std::nullopt, "a // comment"},
      {id + "@enabled\n\"a#b\" c\n", "0123456789abcdef0123456789abcdef", "'#' inside quotes"},
      {"@NSOBID- 0123456789ABCDEF0123456789ABCDEF\r\n@Enabled\r\n0 1\r\n", "0123456789abcdef0123456789abcdef",
       "upper-case directive, a blank before the id, CR LF"},
      {"@nsobid-0123\n@enabled\n0 1\n", std::nullopt, "an id of four digits"},
      {"@enabled\n0 1\n", std::nullopt, "no id"},
      {"@nsobid-0123456789abcdefXX\n@enabled\n0 1\n", std::nullopt, "an id that is not hexadecimal"},
      {id + "@enabled\n0 1\n@nsobid-fedcba9876543210\n", "fedcba9876543210", "a later id replaces the first"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pchtxt(c.text), c.id) << c.why;
}

// A patch id of 40 digits matches as a prefix, but one of 16 matches only when the rest of the
// module id is zeros. Cheat file names follow a looser rule, where the first 16 digits do for any
// module id.
TEST(BuildId, Matching) {
  const std::string module(kMainId);
  const std::string zeros = module.substr(0, 16) + std::string(48, '0');
  struct Case {
    std::string patch, module;
    bool match;
    const char* why;
  };
  const Case cases[] = {
      {module, module, true, "the whole id"},
      {module.substr(0, 40), module, true, "40 digits"},
      {" " + module.substr(0, 40) + " ", module, true, "trimmed"},
      {"00112233445566778899AABBCCDDEEFF00112233", module, true, "upper case"},
      {module.substr(0, 16), module, false, "16 digits, the rest not zeros"},
      {zeros.substr(0, 16), zeros, true, "16 digits, the rest zeros"},
      {module.substr(0, 15), module, false, "15 digits"},
      {module + "0", module, false, "longer than the module id"},
      {module.substr(0, 39) + "g", module, false, "not hexadecimal"},
      {module.substr(0, 40), module.substr(0, 63), false, "a module id of 63 digits"},
      {"ffff" + module.substr(4, 36), module, false, "another id"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_id_matches(c.patch, c.module), c.match) << c.why;
}

// Patches come folder by folder, exefs first, and by name without regard to case inside each
// folder, so "A..." precedes "b...". The search does not compare ids with a main module: these two
// names carry ids of their own and are still listed.
TEST(CodePatchFiles, FoundInOrderCheckedAndCountedOnce) {
  TempDir dir;
  const fs::path mod = dir / "m";
  const std::string id40(kMainId.substr(0, 40));
  write_text(mod / "exefs" / ("b" + id40.substr(1) + ".ips"), kSmallestIps);
  write_text(mod / "exefs" / (std::string("A") + id40.substr(1) + ".ips"), kSmallestIps);
  write_text(mod / "exefs" / "x.IPS", kSmallestIps);              // too short a stem
  write_text(mod / "exefs" / (id40 + ".ips.bak"), kSmallestIps);  // not an IPS name
  write_text(mod / "exefs" / "0123456789abcde.ips", kSmallestIps);  // 15 digits
  // Sixteen characters would be long enough, but the "g" is no hexadecimal digit.
  write_text(mod / "exefs" / "0123456789abcdeg.ips", kSmallestIps);
  write_text(mod / "exefs" / (id40 + "0.ips"), "PATCHEOF");  // no record
  write_text(mod / "exefs" / "p.pchtxt", "@nsobid-" + id40 + "\n@enabled\n00 01\n");
  // The extension is accepted in upper case; the file drops out because it has no enabled
  // directive.
  write_text(mod / "exefs" / "IDLE.PCHTXT", "@nsobid-" + id40 + "\n00 01\n");
  write_text(mod / "atmosphere" / "exefs_patches" / "b" / (id40 + ".IPS"), kSmallestIps);
  write_text(mod / "atmosphere" / "exefs_patches" / "a" / "readme.txt", "not a patch");
  const std::vector<std::string> expected{"Mod:A" + id40.substr(1) + ".ips", "Mod:b" + id40.substr(1) + ".ips",
                                          "Mod:p.pchtxt", "Mod:" + id40 + ".IPS"};
  auto labels_of = [](const auto& patches) {
    std::vector<std::string> labels;
    for (const auto& p : patches) labels.push_back(p.label);
    return labels;
  };

  auto patches = find_code_patches(mod, "Mod");
  EXPECT_EQ(labels_of(patches), expected);
  ASSERT_EQ(patches.size(), 4u);
  EXPECT_EQ(patches[0].sha256, sha256_hex(kSmallestIps));
  // The id from the file name is lowered for the build id, while the label keeps the name as
  // written.
  EXPECT_EQ(patches[0].build_id, "a" + id40.substr(1));
  EXPECT_EQ(patches[2].build_id, id40);
  EXPECT_EQ(exefs_dirs(mod).size(), 4u);  // exefs, exefs_patches/{a,b} and exefs_patches

  // A link to a folder already searched is one more folder but finds each patch once.
  TAVO_LINK_OR_SKIP(mod / "exefs", mod / "atmosphere" / "exefs_patches" / "again");
  EXPECT_EQ(labels_of(find_code_patches(mod, "Mod")), expected);
  EXPECT_EQ(exefs_dirs(mod).size(), 5u);  // exefs, exefs_patches/{a,again,b} and exefs_patches
}

// Three places are searched for the title folder: under atmosphere/contents, under contents and
// directly in the mod. An exefs folder below any other name, like "other", is not. The files have
// equal names and bytes yet count three times, so duplicates are told by the file itself, not by
// its content.
TEST(CodePatchFiles, TitleFolderPlaces) {
  TempDir dir;
  const std::string id40(kMainId.substr(0, 40));
  // The braces matter: with parentheses around kTitleFolder this line would declare a function
  // called title instead of a path.
  const fs::path title(std::string{kTitleFolder});
  write_text(dir / "m" / "atmosphere" / "contents" / title / "exefs" / (id40 + ".ips"), kSmallestIps);
  write_text(dir / "m" / "contents" / title / "exefs" / (id40 + ".ips"), kSmallestIps);
  write_text(dir / "m" / title / "exefs" / (id40 + ".ips"), kSmallestIps);
  write_text(dir / "m" / "other" / "exefs" / (id40 + ".ips"), kSmallestIps);
  EXPECT_EQ(find_code_patches(dir / "m", "m").size(), 3u);
}

}  // namespace
}  // namespace tavo::mods::testing
