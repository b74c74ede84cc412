/*
 * Tests how a dump folder is judged, using real folders written to temporary directories. The
 * first tests cover the parts: parsing the supported-builds list, ordering update folders, reading
 * a module's build id and checking one candidate root. The scan tests then join them: candidates
 * are gathered in order, the first one that passes is chosen, and otherwise an error message is
 * given. The last group runs the validate and save commands over a launcher checkout, where the
 * settings file carries state from one step to the next and must be stored before the command that
 * reads it.
 */
#include "setup/dump_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "main/layout.hpp"
#include "main/system_helpers.hpp"
#include "support/dump_writer.hpp"
#include "support/layouts.hpp"
#include "support/temp_dir.hpp"

namespace tavo::setup {
namespace {

namespace fs = std::filesystem;
using testing::DumpRoot;
using testing::TempDir;

// Scan errors are compared with these texts character for character. Adjacent literals join
// without a separator, so each piece has to carry its own trailing space.
constexpr std::string_view kNoRoot =
    "This folder has no exefs/ folder, and no base/ or updates/ folder holding one. Pick the "
    "folder of "
    "your dump that contains exefs/ and romfs/.";
// Expected when a root fails only on its build id, even if another root beside it fails for a
// different reason.
constexpr std::string_view kWrongVersion =
    "These game files are a different version from the one this recomp supports. Dump the "
    "supported "
    "update.";
// Expected when a root was found but fails on its files, such as an encrypted main or a missing
// rtld.
constexpr std::string_view kNotUsable =
    "No usable game files found. The folder needs exefs/ (main, sdk, subsdk0, subsdk1, subsdk2, "
    "rtld, "
    "decrypted) and romfs/.";

// The label "1.0.0" given here reappears in the check text "supported version (1.0.0)".
std::vector<SupportedBuild> supported() {
  return {{std::string(testing::kSupportedBuildId), "1.0.0"}};
}

// Keeps the order of the checks, so comparing the result also pins the order in which they are
// listed.
std::vector<std::string> labels(const DumpCandidate& c) {
  std::vector<std::string> out;
  for (const auto& check : c.checks) out.push_back(check.label);
  return out;
}

std::vector<std::string> failed(const DumpCandidate& c) {
  std::vector<std::string> out;
  for (const auto& check : c.checks)
    if (!check.ok) out.push_back(check.label);
  return out;
}

TEST(SupportedBuilds, LinesThatCountAndLinesThatDoNot) {
  // The same 40 digits in both cases; the parser must answer with the upper-case form whichever
  // one the list holds.
  const std::string lower = "0123456789abcdef0123456789abcdef01234567";
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF01234567";
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, std::string>> builds;
  };
  // A line counts when its first word is exactly 40 hexadecimal digits; 41, 39, or 39 followed by
  // "g" yield nothing. The label is the next word, so "extra" is dropped, and a "#" ends the
  // line's content, which leaves the label of "#1.0.0" empty. The bytes E3 80 80 are a Unicode
  // wide space and separate words as a plain blank does.
  const Case cases[] = {
      {"# builds\n" + lower + " 1.0.2 extra\nabc 1.0\n", {{upper, "1.0.2"}}},
      {"\t" + lower + "#1.0.0\r\n" + upper +
           "\xE3\x80\x80"
           "1.0.1\r\n",
       {{upper, ""}, {upper, "1.0.1"}}},
      {upper + "0 1.0\n" + upper.substr(1) + " 1.0\n" + upper.substr(1) + "g 1.0\n", {}},
      {upper + " 1.0", {{upper, "1.0"}}},
      {upper + " caf\xE9\n", {}},  // not UTF-8: the whole file reads as empty
      {"", {}},
  };
  for (const auto& k : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& b : parse_supported_builds(k.text)) got.emplace_back(b.build_id, b.label);
    EXPECT_EQ(got, k.builds) << k.text;
  }
}

TEST(SupportedBuilds, MissingFileIsAnEmptyList) {
  TempDir dir;
  // The argument is the folder that should hold the list; without the list the answer is empty,
  // not an error.
  EXPECT_TRUE(read_supported_builds(dir.path()).empty());
  testing::write_supported_builds(dir.path());
  ASSERT_EQ(read_supported_builds(dir.path()).size(), 1u);
}

TEST(UpdateFolders, NumbersFirstLargestFirstThenNamesDescending) {
  // "+5" reads as the number 5. 18446744073709551615 is the largest 64-bit value and still a
  // number, but the 20 nines overflow, so that entry is ordered as a name and lands last because
  // "9" sorts below the letters.
  std::vector<std::string> names = {
      "abc", "9", "abd", "+5", "10", "ab", "99999999999999999999", "18446744073709551615"};
  // The comparator answers whether its first argument goes before the second. The stable sort
  // keeps folders that tie in their listed order.
  std::stable_sort(names.begin(), names.end(), compare_update_folders);
  EXPECT_EQ(names, (std::vector<std::string>{"18446744073709551615", "10", "9", "+5", "abd", "abc",
                                             "ab", "99999999999999999999"}));
  // Any number goes before any name, so a true answer shows that the other text was not read as a
  // number. One leading plus is allowed; a minus, blanks, a hex prefix or a second plus are not.
  for (const char* not_number : {"-1", "+", "", " 5", "5 ", "0x10", "++5"})
    EXPECT_TRUE(compare_update_folders("1", not_number)) << not_number;
  // Equal numbers keep the listing's order.
  EXPECT_FALSE(compare_update_folders("5", "+5"));
  // Leading zeros do not change the value: "+5" and "05" are both 5, so neither goes before the
  // other.
  EXPECT_FALSE(compare_update_folders("+5", "05"));
}

TEST(ModuleHeader, BuildIdComesFromTheHeader) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::optional<std::string> id;
  };
  // The boundary lies at 84: the same module made with 83 gives no id. A wrong magic also gives
  // none, even though the id is in the bytes.
  const Case cases[] = {
      {testing::module_bytes(testing::kSupportedBuildId, "NSO0", 84),
       std::string(testing::kSupportedBuildId)},
      {testing::module_bytes(testing::kOtherBuildId), std::string(testing::kOtherBuildId)},
      {testing::module_bytes(testing::kSupportedBuildId, "NSO0", 83), std::nullopt},
      {testing::module_bytes(testing::kSupportedBuildId, "NCA3"), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& k : cases) {
    testing::write_bytes(dir / "main", k.bytes);
    // The failure text shows the size because the module bytes themselves would not be readable.
    EXPECT_EQ(read_module_build_id(dir / "main"), k.id) << k.bytes.size();
  }
  // A missing file gives the same empty answer as a bad header, so a caller cannot tell the two
  // apart from this result.
  EXPECT_EQ(read_module_build_id(dir / "missing"), std::nullopt);
}

TEST(CheckCandidate, ChecksInOrderAndTheVersionCheckOnlyWithAnIdAndAList) {
  TempDir dir;
  const std::vector<std::string> modules = {"exefs/main",    "exefs/sdk",     "exefs/subsdk0",
                                            "exefs/subsdk1", "exefs/subsdk2", "exefs/subsdk3",
                                            "exefs/rtld",    "romfs/"};
  // Copies the module list before appending, so the cases do not affect each other.
  auto with = [&](std::vector<std::string> extra) {
    auto all = modules;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  DumpRoot encrypted;
  encrypted.magic = "NCA3";
  DumpRoot no_main;
  // Without main there is no header to read, so the decryption and version checks are left out
  // instead of being listed as failed.
  no_main.missing = {"main"};
  DumpRoot no_romfs;
  no_romfs.romfs = false;
  DumpRoot short_main;
  // The file exists, so "exefs/main" passes, but it is too short to yield an id and the decryption
  // check fails.
  short_main.main_size = 40;
  struct Case {
    const char* name;
    DumpRoot spec;
    std::vector<SupportedBuild> list;
    std::vector<std::string> labels;
    std::vector<std::string> failed;
  };
  const std::string one = "supported version (1.0.0)";
  // The version check appears only when an id was read and the list is not empty. Its text joins
  // the labels of all listed builds, not just the matching one: "1.0.0", "" and "1.0.1" become
  // "1.0.0 or  or 1.0.1", with two blanks around the empty label.
  const Case cases[] = {
      {"good", DumpRoot{}, supported(), with({"exefs/main is decrypted", one}), {}},
      {"unknown",
       DumpRoot::of_build(testing::kOtherBuildId),
       supported(),
       with({"exefs/main is decrypted", one}),
       {one}},
      {"no list",
       DumpRoot::of_build(testing::kOtherBuildId),
       {},
       with({"exefs/main is decrypted"}),
       {}},
      {"encrypted",
       encrypted,
       supported(),
       with({"exefs/main is decrypted"}),
       {"exefs/main is decrypted"}},
      {"short",
       short_main,
       supported(),
       with({"exefs/main is decrypted"}),
       {"exefs/main is decrypted"}},
      {"no main", no_main, supported(), modules, {"exefs/main"}},
      {"no romfs", no_romfs, supported(), with({"exefs/main is decrypted", one}), {"romfs/"}},
      {"two labels",
       DumpRoot{},
       {{"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "1.0.0"},
        {"BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", ""},
        {std::string(testing::kSupportedBuildId), "1.0.1"}},
       with({"exefs/main is decrypted", "supported version (1.0.0 or  or 1.0.1)"}),
       {}},
  };
  for (const auto& k : cases) {
    const fs::path root = dir / k.name;
    testing::write_dump_root(root, k.spec);
    DumpCandidate c = check_dump_candidate("update", "7", root, k.list);
    EXPECT_EQ(labels(c), k.labels) << k.name;
    EXPECT_EQ(failed(c), k.failed) << k.name;
    // A candidate is ok exactly when none of its checks failed.
    EXPECT_EQ(c.ok, k.failed.empty()) << k.name;
  }
}

TEST(ScanDump, MessagesOfEachOutcome) {
  TempDir dir;
  testing::write_dump_root(dir / "good");
  testing::write_dump_root(dir / "unknown", DumpRoot::of_build(testing::kOtherBuildId));
  DumpRoot encrypted;
  encrypted.magic = "NCA3";
  testing::write_dump_root(dir / "encrypted", encrypted);
  // An encrypted update beside a base of another version: the version message wins.
  testing::write_dump_root(dir / "mixed" / "updates" / "2", encrypted);
  testing::write_dump_root(dir / "mixed" / "base", DumpRoot::of_build(testing::kOtherBuildId));
  // A romfs folder alone does not make a root, so this folder exists but has no candidate.
  fs::create_directories(dir / "bare" / "romfs");
  struct Case {
    std::string path;
    bool exists;
    std::vector<std::string> errors;
  };
  // Being unusable and not existing are separate answers: a folder without a root still reports
  // that it exists, while blank text and a missing path do not.
  const Case cases[] = {
      {" \t\n", false, {"No folder chosen yet."}},
      {(dir / "missing").string(), false, {"That folder does not exist or cannot be read."}},
      {(dir / "bare").string(), true, {std::string(kNoRoot)}},
      {(dir / "good").string(), true, {}},
      {(dir / "unknown").string(), true, {std::string(kWrongVersion)}},
      {(dir / "encrypted").string(), true, {std::string(kNotUsable)}},
      {(dir / "mixed").string(), true, {std::string(kWrongVersion)}},
  };
  for (const auto& k : cases) {
    DumpScan scan = scan_dump_folder(k.path, supported());
    EXPECT_EQ(scan.exists, k.exists) << k.path;
    EXPECT_EQ(scan.errors, k.errors) << k.path;
    // A root is chosen exactly when there are no errors, so callers may test either one.
    EXPECT_EQ(scan.chosen.has_value(), k.errors.empty()) << k.path;
  }
  EXPECT_EQ(scan_dump_folder(" \t\n", supported()).path, "");
  // A missing folder, and one without roots, look at nothing further.
  testing::write_dlc(dir / "bare", "0100000000001001");
  DumpScan bare = scan_dump_folder((dir / "bare").string(), supported());
  EXPECT_TRUE(bare.candidates.empty());
  EXPECT_TRUE(bare.dlc.empty());
  EXPECT_FALSE(bare.dlc_dir);
}

TEST(ScanDump, CandidatesInOrderAndTheFirstPassingIsChosen) {
  TempDir dir;
  const fs::path dump = dir / "dump";
  testing::write_dump_root(dump);
  for (const char* name : {"9", "abc", "10", "+5", "abd"})
    testing::write_dump_root(dump / "updates" / name);
  fs::create_directories(dump / "updates" / "empty");
  // If files were listed, this one would come ahead of update 10, as 11 is the larger number.
  testing::write_bytes(dump / "updates" / "11", "a file, not a folder");
  testing::write_dump_root(dump / "base");

  // Writes each candidate as kind, colon, version. Only updates have a version here, so the others
  // end in the colon.
  auto order = [](const DumpScan& scan) {
    std::vector<std::string> out;
    for (const auto& c : scan.candidates) out.push_back(c.kind + ":" + c.version);
    return out;
  };
  // The blanks around the path are trimmed before the folder is looked up, and the stored path
  // shows the trimmed form.
  DumpScan scan = scan_dump_folder(" " + dump.string() + " ", supported());
  EXPECT_EQ(scan.path, display_path(dump));
  EXPECT_EQ(order(scan),
            (std::vector<std::string>{"folder:", "update:10", "update:9", "update:+5",
                                      "update:empty", "update:abd", "update:abc", "base:"}));
  ASSERT_TRUE(scan.chosen);
  EXPECT_EQ(scan.chosen->kind, "folder");
  // The update without game files is still a candidate, every module check false.
  const DumpCandidate& empty = scan.candidates[4];
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(failed(empty),
            (std::vector<std::string>{"exefs/main", "exefs/sdk", "exefs/subsdk0", "exefs/subsdk1",
                                      "exefs/subsdk2", "exefs/subsdk3", "exefs/rtld", "romfs/"}));

  // Without the folder's own game files, the highest numbered update wins over base.
  fs::remove_all(dump / "exefs");
  // Update 10 keeps its place at the front of the list but now fails its romfs check, so the
  // choice moves on to 9.
  fs::remove_all(dump / "updates" / "10" / "romfs");
  scan = scan_dump_folder(dump.string(), supported());
  EXPECT_EQ(order(scan).front(), "update:10");
  ASSERT_TRUE(scan.chosen);
  EXPECT_EQ(scan.chosen->version, "9");
  // The same folder is given twice: as display text here and as a filesystem path in the next
  // check.
  EXPECT_EQ(scan.chosen->exefs, display_path(dump / "updates" / "9" / "exefs"));
  EXPECT_EQ(scan.chosen->exefs_dir, dump / "updates" / "9" / "exefs");
}

TEST(ScanDump, AddonFolders) {
  TempDir dir;
  const fs::path dump = dir / "dump";
  testing::write_dump_root(dump);
  // Lower-case digits are accepted in the folder name, but the id is reported in upper case.
  testing::write_dlc(dump, "0100ab0000001002");
  // The game files may also sit one level deeper, in a folder named with digits only.
  testing::write_dlc(dump, "0100AB0000001001", "1");
  testing::write_dlc(dump, "0100AB000000100", "");     // 15 digits
  testing::write_dlc(dump, "0100AB0000001003", "v1");  // the numbered folder has a letter
  testing::write_dlc(dump, "0100AB000000100G", "");    // not hexadecimal
  fs::create_directories(dump / "dlc" / "0100AB0000001004" / "romfs-not");
  testing::write_bytes(dump / "dlc" / "0100AB0000001005", "a file");

  DumpScan scan = scan_dump_folder(dump.string(), supported());
  // The ids come back sorted, although 1002 was written before 1001.
  EXPECT_EQ(scan.dlc, (std::vector<std::string>{"0100AB0000001001", "0100AB0000001002"}));
  ASSERT_TRUE(scan.dlc_dir);
  EXPECT_EQ(*scan.dlc_dir, display_path(dump / "dlc"));

  fs::remove_all(dump / "dlc" / "0100ab0000001002");
  fs::remove_all(dump / "dlc" / "0100AB0000001001");
  scan = scan_dump_folder(dump.string(), supported());
  EXPECT_TRUE(scan.dlc.empty());
  // The dlc folder is still there with its rejected entries, but without a valid add-on it is not
  // reported.
  EXPECT_FALSE(scan.dlc_dir);
}

TEST(ScanDump, JsonShape) {
  TempDir dir;
  const fs::path dump = dir / "dump";
  DumpRoot no_rtld;
  no_rtld.missing = {"rtld"};
  testing::write_dump_root(dump / "base", no_rtld);
  const std::string base = display_path(dump / "base");
  // With an empty build list no version check is listed, so rtld is the only failure and the
  // general message applies.
  Json got = to_json(scan_dump_folder(dump.string(), {}));
  Json checks = Json::array();
  for (const char* m : {"main", "sdk", "subsdk0", "subsdk1", "subsdk2", "subsdk3", "rtld"})
    checks.push_back(Json{{"label", std::string("exefs/") + m}, {"ok", std::string(m) != "rtld"}});
  checks.push_back(Json{{"label", "romfs/"}, {"ok", true}});
  checks.push_back(Json{{"label", "exefs/main is decrypted"}, {"ok", true}});
  // The unset chosen root and dlc_dir appear as null and the add-on list as an empty array, so the
  // keys are there even when nothing was found.
  Json expected = {{"path", display_path(dump)},
                   {"exists", true},
                   {"errors", {std::string(kNotUsable)}},
                   {"candidates", Json::array({Json{{"kind", "base"},
                                                    {"version", ""},
                                                    {"path", base},
                                                    {"exefs", base + "/exefs"},
                                                    {"romfs", base + "/romfs"},
                                                    {"ok", false},
                                                    {"checks", checks}}})},
                   {"chosen", nullptr},
                   {"dlc_dir", nullptr},
                   {"dlc", Json::array()}};
  EXPECT_EQ(compact(got), compact(expected));
}

// The two commands over a launcher laid out in a temporary folder.
struct DumpCommands : ::testing::Test {
  // Must be declared before the two paths below, which are initialised from it.
  TempDir dir;
  fs::path repo = dir / "checkout";
  fs::path settings = dir / "settings" / "launcher.json";

  DumpCommands() {
    testing::make_checkout(repo);
    testing::write_supported_builds(repo);
    fs::create_directories(repo / "build");
  }
  // The launcher sits in the checkout's build folder, from which the repository is found, while
  // the settings file lies outside the checkout.
  Site site() const { return Site::at(Install::at(repo / "build"), settings); }
};

TEST_F(DumpCommands, SaveStoresTheTrimmedFolder) {
  testing::write_dump_root(dir / "dump");
  Config before;
  // An unrelated setting, there to show that saving changes the dump folder within the stored
  // settings and does not start from defaults.
  before.jobs = 6;
  ASSERT_TRUE(site().store_config(before));
  auto scan = save_dump(site(), "  " + (dir / "dump").string() + " \n");
  ASSERT_TRUE(scan) << scan.error();
  EXPECT_TRUE(scan->chosen);
  Config after = site().load_config();
  EXPECT_EQ(after.dump_dir, display_path(dir / "dump"));
  EXPECT_EQ(after.jobs, 6u);
}

TEST_F(DumpCommands, NothingIsStoredWithoutAChosenRoot) {
  testing::write_dump_root(dir / "old", DumpRoot::of_build(testing::kOtherBuildId));
  Config before;
  before.dump_dir = "kept";
  ASSERT_TRUE(site().store_config(before));
  // Comparing the raw text also catches a rewrite that would load back to the same values.
  const std::string file = testing::read_text(settings);
  auto saved = save_dump(site(), (dir / "old").string());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), kWrongVersion);
  EXPECT_EQ(testing::read_text(settings), file);
  // validate_dump answers the same scan without failing.
  auto checked = validate_dump(site(), (dir / "old").string());
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->errors, std::vector<std::string>{std::string(kWrongVersion)});
}

TEST_F(DumpCommands, RepositoryNotFound) {
  Config config;
  config.repo_dir = (dir / "nowhere").string();
  ASSERT_TRUE(site().store_config(config));
  // Both commands share one signature, so they can run in one loop. The dump folder is never
  // created here, yet the error is about the repository: that text takes precedence.
  for (auto command : {validate_dump, save_dump}) {
    auto scan = command(site(), (dir / "dump").string());
    ASSERT_FALSE(scan);
    EXPECT_EQ(scan.error(), kRepoNotFound);
  }
}

}  // namespace
}  // namespace tavo::setup
