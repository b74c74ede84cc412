#include "mods/code_patches.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "main/sha256.hpp"
#include "mods_fixture.hpp"
#include "platform/platform.hpp"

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

// Only a valid patch counts, matched or not; every file named as a patch is checked, through the
// cache like any other, so a file over its limit says so whatever module its name is for.
TEST(CodePatchFiles, OnlyValidPatchesCountAndEveryPatchNameIsChecked) {
  TempDir dir;
  const fs::path exefs = dir / "m" / "exefs";
  const std::string id16(kMainId.substr(0, 16));  // the rest of the main id is not all '0'
  write_text(exefs / "fedcba9876543210.ips", "PATCHEOF");   // no record: no patch
  write_text(exefs / "fedcba9876543211.ips", "not a patch");
  write_text(exefs / (id16 + ".ips"), kSmallestIps);       // valid, matches no module
  write_text(exefs / "0123456789abcde.ips", kSmallestIps);  // 15 digits: not a patch name
  write_text(exefs / (kId40 + ".ips"), kSmallestIps);
  write_text(exefs / "fedcba9876543212.ips", "PATCH");
  fs::resize_file(exefs / "fedcba9876543212.ips", kIpsFileLimit + 1);
  PatchCache cache;
  std::vector<std::string> warnings;
  FoundPatches found = find_code_patches(dir / "m", "m", kMainOnly, &cache, &warnings);
  EXPECT_EQ(found.unmatched, 1u);
  ASSERT_EQ(found.matched.size(), 1u);
  EXPECT_EQ(found.matched[0].module, "main");
  EXPECT_EQ(warnings, std::vector<std::string>{"exefs/fedcba9876543212.ips is left out: the file is larger than " +
                                               std::to_string(kIpsFileLimit) + " bytes."});
  EXPECT_EQ(cache.size(), 5u) << "every file named as a patch, and only those";
  // Without any module id, the valid ones are unmatched; the others still count nowhere.
  EXPECT_EQ(find_code_patches(dir / "m", "m", {}).unmatched, 2u);
}

// A clock an hour after the files were made, so that the cache trusts every answer it keeps and
// only the files' stamps decide.
std::chrono::system_clock::time_point an_hour_on() { return platform::precise_now() + std::chrono::hours(1); }

// Waits until a file made now gets a later change time than `file` has: the system stamps files
// with a clock of its own, which may not have moved since `file` was written.
void wait_for_a_later_change_time(const fs::path& file) {
  const auto before = platform::file_stat(file)->changed;
  const fs::path probe = file.parent_path() / "probe";
  for (;;) {
    write_text(probe, "p");
    if (platform::file_stat(probe)->changed > before) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fs::remove(probe);
}

const std::map<std::string, std::string> kMainAndSdk{{"main", std::string(kMainId)}, {"sdk", std::string(kSdkId)}};
const std::string kSdk40(kSdkId.substr(0, 40));

std::vector<std::string> modules_of(const FoundPatches& found) {
  std::vector<std::string> out;
  for (const auto& p : found.matched) out.push_back(p.module + " " + p.patch.label);
  return out;
}

// One file under several names counts once, under a name that matches a module when one does,
// and goes to the module of that name, whatever name the cache saw it under first.
TEST(CodePatchFiles, AFileUnderTwoNamesCountsOnceUnderTheNameThatMatches) {
  TempDir dir;
  const fs::path a = dir / "A" / "exefs", b = dir / "B" / "exefs";
  write_text(a / (kId40 + ".ips"), kSmallestIps);
  // Sorted first, named for no module: it must not hide the real name.
  TAVO_LINK_OR_SKIP(a / (kId40 + ".ips"), a / "0000000000000000.ips");
  fs::create_directories(dir / "A" / "atmosphere" / "exefs_patches" / "x");
  TAVO_LINK_OR_SKIP(a / (kId40 + ".ips"), dir / "A" / "atmosphere" / "exefs_patches" / "x" / "1111111111111111.ips");
  // Another mod names the same file for sdk.
  fs::create_directories(b);
  TAVO_LINK_OR_SKIP(a / (kId40 + ".ips"), b / (kSdk40 + ".ips"));
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "with a cache" : "without a cache");
    PatchCache cache(an_hour_on);
    PatchCache* use = cached ? &cache : nullptr;
    FoundPatches found = find_code_patches(dir / "A", "A", kMainAndSdk, use);
    EXPECT_EQ(modules_of(found), std::vector<std::string>{"main A:" + kId40 + ".ips"});
    EXPECT_EQ(found.unmatched, 0u);
    found = find_code_patches(dir / "B", "B", kMainAndSdk, use);
    EXPECT_EQ(modules_of(found), std::vector<std::string>{"sdk B:" + kSdk40 + ".ips"});
    ASSERT_EQ(found.matched.size(), 1u);
    EXPECT_EQ(found.matched[0].patch.build_id, kSdk40);
    EXPECT_EQ(found.matched[0].patch.sha256, sha256_hex(kSmallestIps));
  }
  // Two names that both match: counted once, under the first.
  TAVO_LINK_OR_SKIP(a / (kId40 + ".ips"), a / (kSdk40 + ".ips"));
  EXPECT_EQ(modules_of(find_code_patches(dir / "A", "A", kMainAndSdk)), std::vector<std::string>{"main A:" + kId40 + ".ips"});
}

// Between two lists a link is renamed for another module: the cache, which trusts its answers
// here, keeps the file's answer but not the module of its old name.
TEST(CodePatchFiles, ALinkRenamedBetweenTwoListsGoesToTheModuleOfItsNewName) {
  TempDir dir;
  const fs::path exefs = dir / "m" / "exefs";
  write_text(dir / "outside.bin", kSmallestIps);
  fs::create_directories(exefs);
  TAVO_LINK_OR_SKIP(dir / "outside.bin", exefs / (kId40 + ".ips"));
  PatchCache cache(an_hour_on);
  EXPECT_EQ(modules_of(find_code_patches(dir / "m", "m", kMainAndSdk, &cache)),
            std::vector<std::string>{"main m:" + kId40 + ".ips"});
  fs::rename(exefs / (kId40 + ".ips"), exefs / (kSdk40 + ".ips"));
  EXPECT_EQ(modules_of(find_code_patches(dir / "m", "m", kMainAndSdk, &cache)),
            std::vector<std::string>{"sdk m:" + kSdk40 + ".ips"});
  EXPECT_EQ(cache.size(), 1u);
}

// A patch broken in place with its size kept and its write time put back, between two lists of
// a cache that trusts its answers here: the change time tells it apart.
TEST(CodePatchFiles, AnEditWithItsWriteTimePutBackIsSeenByTheNextList) {
  TempDir dir;
  const fs::path patch = dir / "m" / "exefs" / (kId40 + ".ips");
  write_text(patch, kSmallestIps);
  PatchCache cache(an_hour_on);
  EXPECT_EQ(find_code_patches(dir / "m", "m", kMainOnly, &cache).matched.size(), 1u);
  const auto written = fs::last_write_time(patch);
  wait_for_a_later_change_time(patch);
  std::string broken = kSmallestIps;
  broken.replace(broken.size() - 3, 3, "EOX");
  write_text(patch, broken);
  fs::last_write_time(patch, written);
  EXPECT_TRUE(find_code_patches(dir / "m", "m", kMainOnly, &cache).matched.empty());
}

// A check that counts its calls and answers a patch whose digest is the count.
struct CountedCheck {
  int calls = 0;
  PatchCache::Check check() {
    return [this]() -> std::optional<PatchAnswer> {
      return PatchAnswer{PatchAnswer::Kind::patch, std::to_string(++calls), {}, 0};
    };
  }
};

TEST(PatchCacheTest, AnAnswerIsKeptWhileTheFileIsTheSameUnchanged) {
  TempDir dir;
  const fs::path file = dir / "f.ips";
  write_text(file, "12345");
  PatchCache cache(an_hour_on);
  CountedCheck counted;
  auto digest = [&](PatchFormat format = PatchFormat::ips) {
    auto answer = cache.answer(file, file, format, counted.check());
    return answer ? answer->sha256 : "";
  };
  EXPECT_EQ(digest(), "1");
  EXPECT_EQ(digest(), "1") << "kept";
  EXPECT_EQ(digest(PatchFormat::text), "2") << "checked as the other format on its own";
  EXPECT_EQ(digest(), "1");

  const auto written = fs::last_write_time(file);
  wait_for_a_later_change_time(file);
  write_text(file, "54321");
  fs::last_write_time(file, written);
  EXPECT_EQ(digest(), "3") << "the same size and write time, a later change time";

  write_text(dir / "beside", "abcde");
  fs::last_write_time(dir / "beside", written);
  fs::rename(dir / "beside", file);
  EXPECT_EQ(digest(), "4") << "another file renamed over it";

  write_text(file, "123456");
  fs::last_write_time(file, written);
  EXPECT_EQ(digest(), "5") << "another size";
  EXPECT_EQ(digest(), "5");

  // A file that cannot be read is not kept: it is tried again.
  auto unreadable = [&] { ++counted.calls; return std::optional<PatchAnswer>(); };
  EXPECT_FALSE(cache.answer(dir / "g", dir / "g", PatchFormat::ips, unreadable));
  write_text(dir / "g", "x");
  EXPECT_FALSE(cache.answer(dir / "g", dir / "g", PatchFormat::ips, unreadable));
  EXPECT_FALSE(cache.answer(dir / "g", dir / "g", PatchFormat::ips, unreadable));
  EXPECT_EQ(counted.calls, 7);
}

// An answer read within two seconds of the file's last write or change may hide an edit that
// keeps the whole stamp, so it is not trusted; one read later is.
TEST(PatchCacheTest, AFileStampedAsLateAsItWasReadIsCheckedAgain) {
  TempDir dir;
  const fs::path file = dir / "f.ips";
  write_text(file, "12345");
  const platform::FileStat stamp = *platform::file_stat(file);
  static std::chrono::system_clock::time_point moment;
  struct Case {
    std::chrono::milliseconds after;  // the moment of the read, after the later of the two times
    bool kept;
  };
  for (const Case c : {Case{std::chrono::milliseconds(0), false}, Case{std::chrono::milliseconds(1999), false},
                       Case{std::chrono::milliseconds(2000), true}, Case{std::chrono::hours(1), true}}) {
    SCOPED_TRACE(c.after.count());
    moment = std::max(stamp.written, stamp.changed) + c.after;
    PatchCache cache([] { return moment; });
    CountedCheck counted;
    cache.answer(file, file, PatchFormat::ips, counted.check());
    cache.answer(file, file, PatchFormat::ips, counted.check());
    EXPECT_EQ(counted.calls, c.kept ? 1 : 2);
  }
  // A write time in the future is never trusted.
  fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::hours(24));
  moment = platform::precise_now() + std::chrono::hours(1);
  PatchCache cache([] { return moment; });
  CountedCheck counted;
  cache.answer(file, file, PatchFormat::ips, counted.check());
  cache.answer(file, file, PatchFormat::ips, counted.check());
  EXPECT_EQ(counted.calls, 2);
}

// The cache keeps every file the last list looked at, however many, and drops the others when a
// list ends: once it held at most 4,096, and a folder of more read a large patch on every list.
TEST(PatchCacheTest, FollowsTheFilesTheLastListLookedAt) {
  TempDir dir;
  const fs::path file = dir / "f.ips";
  write_text(file, "12345");
  constexpr int kFiles = 5000;
  PatchCache cache(an_hour_on);
  CountedCheck counted;
  auto look_up = [&](int files) {
    const PatchCache::Pass pass(&cache);
    for (int i = 0; i < files; ++i) cache.answer(file, dir / std::to_string(i), PatchFormat::ips, counted.check());
  };
  look_up(kFiles);
  look_up(kFiles);
  EXPECT_EQ(counted.calls, kFiles) << "each checked once";
  EXPECT_EQ(cache.size(), static_cast<size_t>(kFiles));
  look_up(10);
  EXPECT_EQ(cache.size(), 10u) << "the files the last list did not see are gone";
  look_up(20);
  EXPECT_EQ(counted.calls, kFiles + 10);
  // Lookups outside a list keep their entries until a list ends without them.
  cache.answer(file, dir / "alone", PatchFormat::ips, counted.check());
  EXPECT_EQ(cache.size(), 21u);
  look_up(20);
  EXPECT_EQ(cache.size(), 20u);
}

}  // namespace
}  // namespace tavo::mods::testing
