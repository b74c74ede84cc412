// The folder settings and the settings file against hostile values: control characters, drive
// roots written with "." and "..", relative folders, pipes and oversized files, and the
// temporary files that killed writes leave behind.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <future>

#include "main/locales.hpp"
#include "support/command_fixture.hpp"

namespace tavo {
namespace {

#ifndef _WIN32
namespace fs = std::filesystem;
using testing::Answer;
using testing::read_text;
using testing::write_text;

// Sends commands through the fixture's call() as the window would, then looks at the answer and at
// the files on disk. The helpers edit the settings file directly to get values into it that the
// commands themselves would refuse.
class HostileSettings : public testing::CommandFixture {
 protected:
  fs::path default_play() const { return repo_ / "work" / "play"; }
  Json stored() { return Json::parse(read_text(settings_file())); }

  // The stored record with one field changed, as an older version or a hand edit left it.
  void store_field(const std::string& key, const std::string& value) {
    // Reads the whole record and writes it back, so the other fields, such as the repository's
    // path, stay valid and only the named one is hostile.
    Json settings = stored();
    settings[key] = value;
    write_settings_file(settings.dump());
  }

  // A harmless edit that makes the launcher write drav.ini, so the tests can see which folder it
  // chose.
  Answer edit_game_ini() {
    return call("write_settings", Json{{"edits", Json::array({Json{{"file", "game"}, {"section", "gfx"},
                                                                   {"key", "fps"}, {"value", "30"}}})}});
  }
};

// Built from a count and a character, because a string made from the literal "\0" would end at the
// NUL and be empty.
const std::string kNul(1, '\0');

TEST_F(HostileSettings, ControlCharactersInFolderPathsAreRefusedWhereTheyEnter) {
  const std::string before = read_text(settings_file());
  // The last one is U+0085, a control character that takes two bytes in UTF-8; neither byte is
  // below 0x20, so a check of single bytes for low values would miss it.
  for (const std::string& bad : {kNul, std::string("\n"), std::string("\x1f"), std::string("\x7f"),
                                std::string("\xC2\x85")}) {
    // Inside the path: at its ends, white space among them is trimmed as every setting is.
    const std::string path = (dir_ / "victim").string() + bad + "x";
    for (const char* which : {"game", "unpack"}) {
      Answer refused = call("set_folder", Json{{"which", which}, {"path", path}});
      EXPECT_FALSE(refused.ok) << which;
      EXPECT_EQ(refused.body, "Choose a path without control characters.");
    }
    for (const char* key : {"repo_dir", "dump_dir", "game_dir", "unpack_dir"}) {
      Json config{{key, path}};
      // The other keys are sent with a good repository, so the refusal can only come from the key
      // under test.
      if (std::string(key) != "repo_dir") config["repo_dir"] = repo_.string();
      Answer refused = call("save_config", Json{{"config", config}});
      EXPECT_FALSE(refused.ok) << key;
      EXPECT_EQ(refused.body, "Choose a path without control characters.");
    }
    for (const char* command : {"validate_dump", "save_dump", "import_saves"}) {
      Answer refused = call(command, Json{{"path", path}});
      EXPECT_FALSE(refused.ok) << command;
      EXPECT_EQ(refused.body, "Choose a path without control characters.") << command;
    }
  }
  // One comparison for all the refusals above: none of them may have changed a byte of the
  // settings.
  EXPECT_EQ(read_text(settings_file()), before);
}

TEST_F(HostileSettings, AStoredControlCharacterCountsAsUnset) {
  // Laid out like build output, which a clean-up of "build" would delete if it took victim for the
  // play folder.
  write_text(dir_ / "victim" / "build" / "obj" / "keep.o", "precious");
  // The system's calls read a path up to its first NUL, so this text would name victim itself if
  // it were passed on.
  store_field("game_dir", (dir_ / "victim").string() + kNul);
  Answer folders = call("get_folders");
  ASSERT_TRUE(folders.ok) << folders.body;
  // The stored value is ignored as a whole, not cut at the NUL, so the default play folder stands
  // in.
  EXPECT_EQ(Json::parse(folders.body)["game"]["path"], default_play().string());
  EXPECT_EQ(Json::parse(folders.body)["game"]["is_default"], true);

  // A path cut short at the NUL once made the clean-up walk the same folder without end.
  auto scan = std::async(std::launch::async, [this] { return call("clean_scan"); });
  ASSERT_EQ(scan.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "clean_scan did not answer";
  Answer listed = scan.get();
  ASSERT_TRUE(listed.ok) << listed.body;
  EXPECT_EQ(listed.body.find("victim"), std::string::npos) << listed.body;
  // The clean-up has to succeed and still leave the file alone; an error here would hide which
  // folder it had chosen.
  ASSERT_TRUE(call("clean_run", Json{{"ids", Json::array({"build"})}}).ok);
  EXPECT_EQ(read_text(dir_ / "victim" / "build" / "obj" / "keep.o"), "precious");
}

TEST_F(HostileSettings, RootsWrittenWithDotsAreRootsAndARelativeFolderIsNeverWrittenTo) {
  // Each of these resolves to "/": "/tmp/.." steps into tmp and out again. Comparing the text with
  // "/" alone would let all but the first through.
  for (const char* root : {"/", "/.", "/./.", "/tmp/..", "/tmp/../."}) {
    Answer refused = call("set_folder", Json{{"which", "game"}, {"path", root}});
    EXPECT_FALSE(refused.ok) << root;
    EXPECT_EQ(refused.body, "Choose a folder, not the root of a drive (for example D:/Games/TAVO).") << root;
  }
  Answer unpack = call("set_folder", Json{{"which", "unpack"}, {"path", "/."}});
  ASSERT_TRUE(unpack.ok) << unpack.body;
  // The dots stay as they were typed, but the path is known to be a root, so tavo-nup is added
  // below it.
  EXPECT_EQ(Json::parse(unpack.body)["unpack"]["path"], "/./tavo-nup");

  // save_config stores what it is given; the settings commands must not write at the root or
  // under the folder the launcher happened to be started in.
  const fs::path started_in = dir_ / "started-in";
  // An empty folder of its own as the working folder, so that anything written through a relative
  // path shows up in it.
  fs::create_directories(started_in);
  const fs::path was = fs::current_path();
  fs::current_path(started_in);
  for (const char* game_dir : {"/.", "/tmp/..", "relative/play", "./play"}) {
    SCOPED_TRACE(game_dir);
    // Removes the file of the round before, so finding it again below proves that this round wrote
    // it.
    fs::remove(default_play() / "drav.ini");
    ASSERT_TRUE(call("save_config", Json{{"config", Json{{"repo_dir", repo_.string()}, {"game_dir", game_dir}}}}).ok);
    Answer written = edit_game_ini();
    EXPECT_TRUE(written.ok) << written.body;
    EXPECT_TRUE(fs::is_regular_file(default_play() / "drav.ini"));
    EXPECT_FALSE(fs::exists("/drav.ini"));
    EXPECT_TRUE(fs::is_empty(started_in));
    Answer settings = call("read_settings");
    // Reading has to settle on the same folder as writing, or the settings shown would not be the
    // ones saved.
    EXPECT_EQ(Json::parse(settings.body)["game_dir"], default_play().string());
  }
  // The working folder belongs to the whole process, so it is put back for the tests that follow.
  fs::current_path(was);
}

TEST_F(HostileSettings, APipeOrAnOversizedFileAsLauncherJsonReadsAsTheDefaults) {
  const std::string defaults = compact(to_json(Config{}));
  // Makes the stored answer differ from the defaults, so that falling back to them can be told
  // apart from reading the file.
  store_field("lang", "zh");
  ASSERT_NE(call("get_config").body, defaults);

  // Larger than the settings file may be: a valid object with a long unknown key.
  Json big = stored();
  // The padding alone is as long as the limit, so with the rest of the object the file is over it.
  // It is still valid JSON, which leaves size as the only reason to refuse it.
  big["padding"] = std::string(kMaxSettingsBytes, 'p');
  write_settings_file(big.dump());
  EXPECT_EQ(call("get_config").body, defaults);

  fs::remove(settings_file());
  // Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
  // here. The call runs on another thread so the wait for it can have a limit.
  ASSERT_EQ(::mkfifo(settings_file().c_str(), 0644), 0);
  auto got = std::async(std::launch::async, [this] { return call("get_config"); });
  ASSERT_EQ(got.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "get_config waited on the pipe";
  EXPECT_EQ(got.get().body, defaults);
  // Storing replaces the pipe with a file.
  ASSERT_TRUE(call("save_config", Json{{"config", Json{{"lang", "de"}}}}).ok);
  EXPECT_TRUE(fs::is_regular_file(settings_file()));
}

TEST_F(HostileSettings, AKilledWriteLeavesTemporaryFilesThatTheNextWriteSweeps) {
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::minutes(10);
  fs::create_directories(default_play());
  // Both forms of temporary name, with and without the 16 hex digits, and both folders that the
  // launcher writes to.
  const fs::path stale[] = {settings_file().string() + ".tmp", settings_file().string() + ".00000000deadbeef.tmp",
                            (default_play() / "drav.ini.tmp").string()};
  for (const fs::path& file : stale) {
    write_text(file, std::string(1 << 20, 'h'));
    // Set back ten minutes, so the files look left over and not like part of a write still under
    // way.
    fs::last_write_time(file, long_ago);
  }
  // Two writes are needed, one into each folder: the settings file here, then drav.ini.
  ASSERT_TRUE(call("save_config", Json{{"config", Json{{"repo_dir", repo_.string()}}}}).ok);
  ASSERT_TRUE(edit_game_ini().ok);
  for (const fs::path& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
  // Looks at everything left in both folders, so a temporary file of these two writes themselves
  // would be caught too.
  for (const fs::path& folder : {settings_file().parent_path(), default_play()})
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
}

TEST_F(HostileSettings, AnEditTheFilesCannotKeepIsRefusedBeforeEitherFileIsWritten) {
  const std::string game = "[gfx]\r\nfps = 60\r\n", controls = "[pad]\na = 1\n";
  write_text(default_play() / "drav.ini", game);
  write_text(default_play() / "controls.ini", controls);
  auto edit = [](const std::string& file, const std::string& section, const std::string& key, const std::string& value) {
    return Json{{"file", file}, {"section", section}, {"key", key}, {"value", value}};
  };
  // A good edit, sent ahead of the bad one in each case: if edits were written as they were read,
  // fps would already be 30 when the bad one is refused.
  const Json fine = edit("game", "gfx", "fps", "30");
  const std::string no_quote =
      "the file cannot keep a value that holds a double quote and also begins or ends with a blank, begins with a "
      "quote, or holds \" ;\" or \" #\". Remove the double quote and try again.";
  // The last value holds a double quote and also " ;", a pair the file has no way to keep. The
  // others put a control character in the value, the section or the key, and only those in a value
  // name the setting in the error.
  const std::pair<Json, std::string> cases[] = {
      {edit("controls", "pad", "a", "2" + kNul), "Cannot set \"a\" in section \"pad\": a value cannot hold a control character."},
      {edit("game", "gfx", "fps", "30\n[x]"), "Cannot set \"fps\" in section \"gfx\": a value cannot hold a control character."},
      {edit("game", "gfx", "fps", "\x1b[2J"), "Cannot set \"fps\" in section \"gfx\": a value cannot hold a control character."},
      {edit("game", "gfx" + kNul, "fps", "30"), "A setting's section or key cannot hold a control character."},
      {edit("controls", "pad", "a\t", "2"), "A setting's section or key cannot hold a control character."},
      {edit("game", "audio", "device", "Mic \"A\" ;2"), "Cannot set \"device\" in section \"audio\": " + no_quote},
  };
  for (const auto& [bad, error] : cases) {
    SCOPED_TRACE(compact(bad));
    Answer refused = call("write_settings", Json{{"edits", Json::array({fine, bad})}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body, error);
    // Both files are compared byte for byte, including the CRLF line ends of one and the LF of the
    // other.
    EXPECT_EQ(read_text(default_play() / "drav.ini"), game);
    EXPECT_EQ(read_text(default_play() / "controls.ini"), controls);
  }
  // The file stays readable and writable.
  ASSERT_TRUE(call("write_settings", Json{{"edits", Json::array({fine})}}).ok);
  Answer settings = call("read_settings");
  ASSERT_TRUE(settings.ok) << settings.body;
  EXPECT_EQ(Json::parse(settings.body)["game"]["gfx.fps"], "30");
}

TEST(HostileLocales, APipeOrAnOversizedPackIsSkippedAtOnce) {
  testing::TempDir dir;
  write_text(dir / "de.json", R"({"name":"Deutsch","strings":{"a":"A"}})");
  ASSERT_EQ(::mkfifo((dir / "fr.json").c_str(), 0644), 0);
  // 9 << 20 is 9437184 bytes of text, over the limit of 8388608.
  write_text(dir / "it.json", R"({"strings":{"a":")" + std::string(9 << 20, 'i') + R"("}})");
  // 300 nested arrays, over the limit of 256 levels, in a file that is otherwise small and well
  // formed.
  write_text(dir / "nl.json", R"({"strings":{"a":"A"},"deep":)" + std::string(300, '[') + std::string(300, ']') + "}");
  auto listed = std::async(std::launch::async, [&] { return list_locales(dir.path()); });
  ASSERT_EQ(listed.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the listing waited on the pipe";
  // Bad packs are left out without spoiling the listing; reading one by its code gives the reason
  // instead.
  EXPECT_EQ(compact(listed.get()), R"([{"code":"de","name":"Deutsch"}])");
  EXPECT_EQ(read_locale("fr", dir.path()).error(), "not a regular file");
  EXPECT_EQ(read_locale("it", dir.path()).error(), "the file is larger than 8388608 bytes");
  EXPECT_EQ(read_locale("nl", dir.path()).error(), "not JSON: the value nests deeper than 256 levels");
}
#endif

}  // namespace
}  // namespace tavo
