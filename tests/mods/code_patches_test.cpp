#include "mods/code_patches.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "main/sha256.hpp"
#include "mods_fixture.hpp"

namespace tavo::mods::testing {
namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// "PATCH", one record writing one byte at 0x000010, "EOF".
const std::string kSmallestIps = "PATCH" + bytes({0, 0, 0x10, 0, 1, 0xAA}) + "EOF";
const std::map<std::string, std::string> kMainOnly{{"main", std::string(kMainId)}};
const std::string kId40(kMainId.substr(0, 40));

// Records of data from byte 5 up to `end`, each at most 65,535 bytes long, after `header`.
std::string records_up_to(std::string header, size_t width, uint64_t end) {
  std::string out = std::move(header);
  while (out.size() < end) {
    const uint64_t left = end - out.size();
    // Leave room for one more record: each is at least a head and one byte.
    uint64_t data = std::min<uint64_t>(0xFFFF, left - width - 2);
    if (left - (width + 2 + data) != 0 && left - (width + 2 + data) < width + 3) data -= width + 3;
    out += std::string(width, '\0');
    out += static_cast<char>(data >> 8);
    out += static_cast<char>(data & 0xFF);
    out += std::string(static_cast<size_t>(data), 'd');
  }
  return out;
}

// The one IPS file of a mod named after the main module's id, through the product's own check:
// its digest when it is a valid patch.
std::optional<std::string> checked(const TempDir& dir, const std::string& name, const std::string& ips) {
  const fs::path mod = dir / name;
  write_text(mod / "exefs" / (kId40 + ".ips"), ips);
  FoundPatches found = find_code_patches(mod, name, kMainOnly);
  EXPECT_EQ(found.unmatched, 0u);
  if (found.matched.empty()) return std::nullopt;
  EXPECT_EQ(found.matched[0].module, "main");
  return found.matched[0].patch.sha256;
}

TEST(IpsPatch, Validation) {
  struct Case {
    std::string bytes;
    bool valid;
    const char* why;
  };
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
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    auto digest = checked(dir, "m" + std::to_string(n++), c.bytes);
    EXPECT_EQ(digest.has_value(), c.valid) << c.why;
    if (digest) {
      EXPECT_EQ(*digest, sha256_hex(c.bytes)) << c.why;
    }
  }
}

// The file is read 1 MiB at a time: a record head or the end mark that the end of a piece cuts in
// two is read whole all the same, and the digest is that of every byte.
TEST(IpsPatch, HeadsAcrossTheEndOfAReadPiece) {
  constexpr uint64_t kPiece = 1 << 20;
  struct Format {
    std::string header, marker;
    size_t width;
  };
  const Format formats[] = {{"PATCH", "EOF", 3}, {"IPS32", "EEOF", 4}};
  TempDir dir;
  int n = 0;
  for (const Format& f : formats) {
    const std::string offset(f.width, '\0');
    struct Case {
      uint64_t at;  // where the last record or the marker begins
      std::string tail;
      bool valid;
      std::string why;
    };
    std::vector<Case> cases;
    for (uint64_t back = 1; back <= f.width + 2; ++back) {
      cases.push_back({kPiece - back, offset + bytes({0, 1, 0x77}) + f.marker, true, "a data record's head"});
      cases.push_back({kPiece - back, offset + bytes({0, 0, 0, 9, 0x55}) + f.marker, true, "a run record's head"});
      if (back == 1 || back == f.width + 1)
        cases.push_back({kPiece - back, offset + bytes({0, 9, 1}) + f.marker, false, "data past the end"});
    }
    for (uint64_t back = 1; back < f.width; ++back)
      cases.push_back({kPiece - back, f.marker, true, "the end mark"});
    cases.push_back({kPiece, f.marker.substr(0, f.width - 1), false, "a cut end mark after the piece"});
    for (const Case& c : cases) {
      SCOPED_TRACE(f.header + ", " + c.why + " at 1 MiB - " + std::to_string(kPiece - c.at));
      const std::string ips = records_up_to(f.header, f.width, c.at) + c.tail;
      ASSERT_EQ(ips.size(), c.at + c.tail.size());
      auto digest = checked(dir, "m" + std::to_string(n++), ips);
      EXPECT_EQ(digest.has_value(), c.valid);
      if (digest) {
        EXPECT_EQ(*digest, sha256_hex(ips));
      }
    }
  }
}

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

TEST(CodePatchFiles, FoundInOrderCheckedAndCountedOnce) {
  TempDir dir;
  const fs::path mod = dir / "m";
  const std::string id40 = kId40;
  write_text(mod / "exefs" / ("b" + id40.substr(1) + ".ips"), kSmallestIps);
  write_text(mod / "exefs" / (std::string("A") + id40.substr(1) + ".ips"), kSmallestIps);
  write_text(mod / "exefs" / "x.IPS", kSmallestIps);              // too short a stem
  write_text(mod / "exefs" / (id40 + ".ips.bak"), kSmallestIps);  // not an IPS name
  write_text(mod / "exefs" / "0123456789abcde.ips", kSmallestIps);  // 15 digits
  write_text(mod / "exefs" / "0123456789abcdeg.ips", kSmallestIps);
  write_text(mod / "exefs" / (std::string(kMainId.substr(0, 41)) + ".ips"), "PATCHEOF");  // no record
  write_text(mod / "exefs" / "fedcba9876543210.ips", kSmallestIps);  // no module has that id
  write_text(mod / "exefs" / "p.pchtxt", "@nsobid-" + id40 + "\n@enabled\n00 01\n");
  write_text(mod / "exefs" / "q.pchtxt", "@nsobid-fedcba9876543210\n@enabled\n00 01\n");
  write_text(mod / "exefs" / "IDLE.PCHTXT", "@nsobid-" + id40 + "\n00 01\n");
  write_text(mod / "atmosphere" / "exefs_patches" / "b" / (id40 + ".IPS"), kSmallestIps);
  write_text(mod / "atmosphere" / "exefs_patches" / "a" / "readme.txt", "not a patch");
  const std::vector<std::string> expected{"Mod:A" + id40.substr(1) + ".ips", "Mod:b" + id40.substr(1) + ".ips",
                                          "Mod:p.pchtxt", "Mod:" + id40 + ".IPS"};
  auto labels_of = [](const FoundPatches& found) {
    std::vector<std::string> labels;
    for (const auto& p : found.matched) labels.push_back(p.patch.label);
    return labels;
  };

  // The A... and b... patches go to modules of their own.
  const std::map<std::string, std::string> modules{
      {"main", std::string(kMainId)}, {"rtld", "b" + std::string(kMainId.substr(1))}, {"sdk", "a" + std::string(kMainId.substr(1))}};
  FoundPatches found = find_code_patches(mod, "Mod", modules);
  EXPECT_EQ(labels_of(found), expected);
  EXPECT_EQ(found.unmatched, 2u);
  ASSERT_EQ(found.matched.size(), 4u);
  EXPECT_EQ(found.matched[0].patch.sha256, sha256_hex(kSmallestIps));
  EXPECT_EQ(found.matched[0].patch.build_id, "a" + id40.substr(1));
  EXPECT_EQ(found.matched[0].module, "sdk");
  EXPECT_EQ(found.matched[1].module, "rtld");
  EXPECT_EQ(found.matched[2].patch.build_id, id40);
  EXPECT_EQ(exefs_dirs(mod).size(), 4u);  // exefs, exefs_patches/{a,b} and exefs_patches

  // A link to a folder already searched is one more folder but finds each patch once.
  TAVO_LINK_OR_SKIP(mod / "exefs", mod / "atmosphere" / "exefs_patches" / "again");
  found = find_code_patches(mod, "Mod", modules);
  EXPECT_EQ(labels_of(found), expected);
  EXPECT_EQ(found.unmatched, 2u);
  EXPECT_EQ(exefs_dirs(mod).size(), 5u);  // exefs, exefs_patches/{a,again,b} and exefs_patches
}

TEST(CodePatchFiles, TitleFolderPlaces) {
  TempDir dir;
  const fs::path title(std::string{kTitleFolder});
  write_text(dir / "m" / "atmosphere" / "contents" / title / "exefs" / (kId40 + ".ips"), kSmallestIps);
  write_text(dir / "m" / "contents" / title / "exefs" / (kId40 + ".ips"), kSmallestIps);
  write_text(dir / "m" / title / "exefs" / (kId40 + ".ips"), kSmallestIps);
  write_text(dir / "m" / "other" / "exefs" / (kId40 + ".ips"), kSmallestIps);
  EXPECT_EQ(find_code_patches(dir / "m", "m", kMainOnly).matched.size(), 3u);
}

// An IPS file whose name is a build id that no module has is counted by its name alone: never
// checked (a file that is no patch counts all the same), nor kept in the cache.
TEST(CodePatchFiles, AFileNamedForNoModuleIsNeverRead) {
  TempDir dir;
  const fs::path exefs = dir / "m" / "exefs";
  write_text(exefs / "fedcba9876543210.ips", "not a patch at all");
  write_text(exefs / (kId40 + ".ips"), "not a patch either");
  PatchCache cache;
  FoundPatches found = find_code_patches(dir / "m", "m", kMainOnly, &cache);
  EXPECT_EQ(found.unmatched, 1u);
  EXPECT_TRUE(found.matched.empty());
  EXPECT_EQ(cache.size(), 1u) << "only the file named for main is checked";
  // Without any module id, every IPS file is unmatched by its name.
  PatchCache none;
  EXPECT_EQ(find_code_patches(dir / "m", "m", {}, &none).unmatched, 2u);
  EXPECT_EQ(none.size(), 0u);
}

// A checked file's answer is kept while the file is the same one with the same size and write
// time; a kept answer is not read again, so an edit that keeps both is not seen (as the cache
// is meant to do), and any change of size, time or file is.
TEST(CodePatchFiles, AnswersAreKeptWhileSizeAndTimeStay) {
  TempDir dir;
  const fs::path file = dir / "m" / "exefs" / (kId40 + ".ips");
  const std::string other = "PATCH" + bytes({0, 0, 0x10, 0, 1, 0xBB}) + "EOF";
  write_text(file, kSmallestIps);
  PatchCache cache;
  auto digest = [&] {
    FoundPatches found = find_code_patches(dir / "m", "m", kMainOnly, &cache);
    return found.matched.empty() ? std::string() : found.matched[0].patch.sha256;
  };
  EXPECT_EQ(digest(), sha256_hex(kSmallestIps));
  const auto written = fs::last_write_time(file);

  write_text(file, other);  // the same file, the same size
  fs::last_write_time(file, written);
  EXPECT_EQ(digest(), sha256_hex(kSmallestIps)) << "the kept answer";

  fs::last_write_time(file, written + std::chrono::seconds(2));
  EXPECT_EQ(digest(), sha256_hex(other)) << "another write time";

  write_text(file, other + "x");
  fs::last_write_time(file, written + std::chrono::seconds(2));
  EXPECT_EQ(digest(), sha256_hex(other + "x")) << "another size";

  // Another file renamed over it, with the same size and time.
  const fs::path beside = dir / "beside.ips";
  write_text(beside, kSmallestIps + "x");
  fs::last_write_time(beside, written + std::chrono::seconds(2));
  fs::rename(beside, file);
  EXPECT_EQ(digest(), sha256_hex(kSmallestIps + "x")) << "another file";

  write_text(file, "PATCHEOF");
  EXPECT_EQ(digest(), "") << "no longer a patch";
  EXPECT_EQ(cache.size(), 1u);
}

TEST(PatchCacheTest, HoldsAtMostItsBoundAndKeepsWhatWasUsedLast) {
  TempDir dir;
  write_text(dir / "f", "x");
  const FileStamp stamp = *file_stamp(dir / "f");
  PatchCache cache;
  const PatchAnswer answer{PatchAnswer::Kind::patch, "digest", "id", 0};
  for (size_t i = 0; i < kPatchCacheEntries; ++i) cache.keep(dir / std::to_string(i), stamp, answer);
  EXPECT_EQ(cache.size(), kPatchCacheEntries);
  ASSERT_TRUE(cache.find(dir / "0", stamp));  // the oldest, used again
  cache.keep(dir / "new", stamp, answer);
  EXPECT_LE(cache.size(), kPatchCacheEntries);
  EXPECT_TRUE(cache.find(dir / "0", stamp));
  EXPECT_TRUE(cache.find(dir / "new", stamp));
  EXPECT_FALSE(cache.find(dir / "1", stamp)) << "among the half used longest ago";
  FileStamp other = stamp;
  other.size += 1;
  EXPECT_FALSE(cache.find(dir / "new", other));
}

}  // namespace
}  // namespace tavo::mods::testing
