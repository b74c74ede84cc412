/*
 * Exercises the launcher settings from text to file to command. A Config is written as JSON and
 * read back, its file is located under a given folder, loaded and stored, and finally the
 * save_config and get_config commands are run through the dispatcher. Bad input is met in two
 * ways: reading a file falls back to a full default record, while save_config refuses with a
 * message and leaves the stored file alone. The command tests steer the location through an
 * environment variable and are not built on Windows.
 */
#include "main/config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "main/dispatcher.hpp"
#include "shell/manifest.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The exact bytes of a default record: ten fields between the braces, two spaces of indent and no
// final line break. The order of the keys is also the order of the values in the array form that
// the reader accepts.
const char* kDefaultFile =
    "{\n"
    "  \"repo_dir\": \"\",\n"
    "  \"dump_dir\": \"\",\n"
    "  \"game_dir\": \"\",\n"
    "  \"jobs\": 0,\n"
    "  \"minimize_on_play\": false,\n"
    "  \"skip_update_check\": false,\n"
    "  \"runner\": \"\",\n"
    "  \"lang\": \"\",\n"
    "  \"no_streamline\": false,\n"
    "  \"unpack_dir\": \"\"\n"
    "}";

TEST(ConfigFormat, DefaultRecordIsTwelveLinesWithoutFinalBreak) {
  EXPECT_EQ(serialize_config(Config{}), kDefaultFile);
}

TEST(ConfigFormat, KeysInDeclarationOrderWithEscapes) {
  Config c;
  c.repo_dir = "C:\\repo \"x\"";
  // The largest value that fits in 32 bits unsigned. One more is refused by the reader, as the
  // "jobs past u32" case shows.
  c.jobs = 4294967295u;
  c.no_streamline = true;
  c.lang = "中文";
  std::string text = serialize_config(c);
  EXPECT_NE(text.find("\"repo_dir\": \"C:\\\\repo \\\"x\\\"\",\n"), std::string::npos);
  EXPECT_NE(text.find("\"jobs\": 4294967295,\n"), std::string::npos);
  EXPECT_EQ(parse_config_text(text), c);
}

// One bad field discards the whole record, not just that field.
TEST(ConfigReader, StrictRulesGiveDefaultsForTheWholeRecord) {
  Config jobs8;
  jobs8.jobs = 8;
  Config zh;
  zh.lang = "zh";
  zh.game_dir = "D:/play";
  struct Case {
    const char* name;
    std::string text;
    Config expected;
  };
  // Several cases pair the bad value with a good one, such as jobs -1 with lang "zh", so a reader
  // that kept the good keys would fail. Unknown keys are passed over whatever their type. An array
  // fills fields by position, so index 2 is game_dir and index 7 is lang. A short array leaves the
  // rest at defaults, and an eleventh value is refused.
  const Case cases[] = {
      {"empty object", "{}", Config{}},
      {"only jobs", R"({"jobs": 8})", jobs8},
      {"surrounding white space", " \t\r\n{\"jobs\":8}\n\r\t ", jobs8},
      {"byte-order mark", "\xEF\xBB\xBF{\"jobs\": 8}", Config{}},
      {"negative jobs", R"({"jobs": -1, "lang": "zh"})", Config{}},
      {"fractional jobs", R"({"jobs": 1.5, "lang": "zh"})", Config{}},
      {"jobs past u32", R"({"jobs": 4294967296, "lang": "zh"})", Config{}},
      {"exponent jobs", R"({"jobs": 1e1})", Config{}},
      {"quoted jobs", R"({"jobs": "8"})", Config{}},
      {"null text", R"({"game_dir": null, "jobs": 8})", Config{}},
      {"boolean as number", R"({"no_streamline": 1})", Config{}},
      {"duplicate key", R"({"repo_dir": "a", "repo_dir": "b", "jobs": 8})", Config{}},
      {"unknown keys of any type", R"({"theme": {"a": [1, null]}, "x": null, "jobs": 8})", jobs8},
      {"case-sensitive keys", R"({"Jobs": 3, "jobs": 8})", jobs8},
      {"trailing garbage", R"({"jobs": 8} x)", Config{}},
      {"not UTF-8", "{\"lang\": \"\xFF\"}", Config{}},
      {"not an object", R"("jobs")", Config{}},
      {"array form", R"(["", "", "D:/play", 0, false, false, "", "zh"])", zh},
      {"array too long", R"(["", "", "", 0, false, false, "", "", false, "", 1])", Config{}},
      {"array wrong type", R"([1])", Config{}},
      {"empty text", "", Config{}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_config_text(c.text), c.expected) << c.name;
}

TEST(ConfigFile, MissingFileReadsDefaultsAndCreatesOnlyTheFolder) {
  TempDir roaming;
  auto path = config_path_under(roaming.path());
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, roaming / std::string(manifest::kIdentifier) / "launcher.json");
  EXPECT_TRUE(std::filesystem::is_directory(path->parent_path()));
  EXPECT_EQ(load_config_file(*path), Config{});
  // Loading a missing file must not write one. Just the folder has been made by now.
  EXPECT_FALSE(std::filesystem::exists(*path));
}

TEST(ConfigFile, EarlierLaunchersFileIsCopiedOnceAndLeftInPlace) {
  TempDir roaming;
  auto earlier = roaming / std::string(manifest::kEarlierIdentifier) / "launcher.json";
  write_text(earlier, R"({"lang": "zh"})");
  auto path = config_path_under(roaming.path());
  ASSERT_TRUE(path);
  EXPECT_EQ(load_config_file(*path).lang, "zh");
  EXPECT_TRUE(std::filesystem::exists(earlier));
  // Once ours exists, the earlier file is not consulted again.
  write_text(earlier, R"({"lang": "fr"})");
  // The path is looked up again before the load, so a copy made on each lookup would show "fr"
  // here.
  ASSERT_TRUE(config_path_under(roaming.path()));
  EXPECT_EQ(load_config_file(*path).lang, "zh");
}

// Config has no place for unknown keys, so loading and storing again loses them: "theme" goes,
// jobs stays 8.
TEST(ConfigFile, StoreDropsUnknownKeysAndKeepsExactFormat) {
  TempDir roaming;
  auto path = *config_path_under(roaming.path());
  write_text(path, R"({"theme": "dark", "jobs": 8})");
  Config c = load_config_file(path);
  ASSERT_TRUE(store_config_file(path, c));
  std::string text = read_text(path);
  EXPECT_EQ(text.find("theme"), std::string::npos);
  EXPECT_EQ(text, serialize_config(c));
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST(ConfigFile, FailedStoreNamesTheFileAndKeepsTheOldOne) {
  TempDir roaming;
  // A target name so long that no temporary name beside it fits the file system.
  auto path = roaming / (std::string(240, 's') + ".json");
  // The name is 245 characters long, which still fits, so the old file can be made and only the
  // store fails.
  write_text(path, R"({"jobs": 8})");
  Status stored = store_config_file(path, Config{});
  ASSERT_FALSE(stored);
  // Searching backwards from position 0 tests for a prefix. The rest of the message is not
  // compared.
  EXPECT_EQ(stored.error().rfind("cannot save launcher settings: cannot write ", 0), 0u) << stored.error();
  EXPECT_EQ(load_config_file(path).jobs, 8u);
}

#ifndef _WIN32
// The commands find the file through the user's configuration folder.
class ConfigCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string before setenv runs, because the pointer from getenv may
    // not outlive that change.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", roaming_.path().c_str(), 1);
    register_config_commands(table_);
  }
  void TearDown() override {
    // An unset variable and an empty one are restored differently, which is why the old value is
    // kept as an optional.
    if (saved_)
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  // Runs a command as the dispatcher would and waits for its answer, given as the success flag and
  // the text. The callback refers to the local promise, so waiting here keeps it alive until the
  // reply has come. A command that never replied would block the test.
  std::pair<bool, std::string> call(const std::string& name, std::string_view body) {
    std::promise<std::pair<bool, std::string>> answer;
    auto future = answer.get_future();
    EXPECT_TRUE(dispatch_command(app_, table_, name, CallArgs::parse(body),
                                 shell::Reply{[&](bool ok, std::string text) {
                                   answer.set_value({ok, std::move(text)});
                                 }}));
    return future.get();
  }
  std::filesystem::path file() const {
    return roaming_ / std::string(manifest::kIdentifier) / "launcher.json";
  }

  TempDir roaming_;
  std::optional<std::string> saved_;
  App app_;
  CommandTable table_;
};

// An unknown key in the record is accepted but not stored. Saving answers with "null", and
// get_config returns all ten fields as compact JSON, in the same order as in the file.
TEST_F(ConfigCommands, SaveThenGetReturnsTheStoredRecord) {
  auto saved = call("save_config", R"({"config": {"lang": "zh", "theme": "x", "jobs": 6}})");
  EXPECT_TRUE(saved.first) << saved.second;
  EXPECT_EQ(saved.second, "null");
  auto got = call("get_config", "{}");
  EXPECT_EQ(got.second,
            R"({"repo_dir":"","dump_dir":"","game_dir":"","jobs":6,"minimize_on_play":false,)"
            R"("skip_update_check":false,"runner":"","lang":"zh","no_streamline":false,"unpack_dir":""})");
  EXPECT_EQ(read_text(file()).find("theme"), std::string::npos);
}

// A save replaces the record and does not merge into it: jobs goes from 6 back to 0 and game_dir
// from "G" back to empty.
TEST_F(ConfigCommands, OnlyLangResetsEverythingElse) {
  ASSERT_TRUE(call("save_config", R"({"config": {"jobs": 6, "game_dir": "G"}})").first);
  ASSERT_TRUE(call("save_config", R"({"config": {"lang": "zh"}})").first);
  Config expected;
  expected.lang = "zh";
  EXPECT_EQ(load_config_file(file()), expected);
}

TEST_F(ConfigCommands, BadRecordsAreRefusedAndNothingIsStored) {
  ASSERT_TRUE(call("save_config", R"({"config": {"jobs": 3}})").first);
  const std::string before = read_text(file());
  struct Case {
    const char* body;
    const char* text;
  };
  // The expected text names the argument and command first, then the fault and the key. Whole
  // numbers outside the range, -1 and 4294967296, are an invalid value, while 1.5 and null are an
  // invalid type.
  const Case cases[] = {
      {R"({"config": {"jobs": -1}})",
       "invalid args `config` for command `save_config`: invalid value: integer `-1`, expected u32 "
       "for key `jobs` of struct Config"},
      {R"({"config": {"jobs": 1.5}})",
       "invalid args `config` for command `save_config`: invalid type: floating point `1.5`, "
       "expected u32 for key `jobs` of struct Config"},
      {R"({"config": {"jobs": 4294967296}})",
       "invalid args `config` for command `save_config`: invalid value: integer `4294967296`, "
       "expected u32 for key `jobs` of struct Config"},
      {R"({"config": {"lang": null}})",
       "invalid args `config` for command `save_config`: invalid type: null, expected a string for "
       "key `lang` of struct Config"},
      {R"({"config": "x"})",
       "invalid args `config` for command `save_config`: invalid type: string \"x\", expected "
       "struct Config"},
      {R"({})",
       "invalid args `config` for command `save_config`: command save_config missing required key "
       "config"},
  };
  for (const auto& c : cases) {
    auto answer = call("save_config", c.body);
    EXPECT_FALSE(answer.first) << c.body;
    EXPECT_EQ(answer.second, c.text);
  }
  // After all the refusals, the file must still hold the bytes of the one good save.
  EXPECT_EQ(read_text(file()), before);
}
#endif

}  // namespace
}  // namespace tavo
